/*
 * Starts a program with fork and exec, feeds it input, gathers what it writes and reaps it before
 * returning. The pipe runner joins prefix, program and arguments into one argv and builds a
 * separate environment, then a single poll loop serves input and both outputs against one
 * deadline. The terminal runner changes the environment in the forked child instead and has no
 * deadline: it reads until the terminal closes. The PATH lookup starts nothing.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Inherited entries named in either list are dropped first and the setenv entries appended last,
// so a replaced name occurs once: LANG=C in setenv removes an inherited LANG=de and adds its own.
// A name in both lists ends up set.
std::vector<std::string> child_environment(const RunOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : o.unsetenv) drop = drop || u == name;
    for (const auto& s : o.setenv) drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  for (const auto& s : o.setenv) env.push_back(s);
  return env;
}

// The pointers lead into the strings of `v`, which must stay alive and unchanged until exec. The
// closing null is how exec finds the end of the list.
std::vector<char*> c_array(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec drops the original pipe ends when the program starts, while the dup2 copies at
  // 0, 1 and 2 stay open. Without it the child would hold a write end of its own input and never
  // see end of file there.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> argv = options.prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> c_argv = c_array(argv);
  std::vector<char*> c_env = c_array(env);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvpe(c_argv[0], c_argv.data(), c_env.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // The test's copies of the child's ends are closed by now; an output end kept open here would
  // stop the reads below from ever reaching end of file.
  RunResult r;
  std::size_t written = 0;
  int in_fd = in[1];
  // With no input the pipe is closed at once, so a child that reads standard input gets end of
  // file rather than waiting.
  if (options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  ::signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int open_outputs = 2;
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&r.out, &r.err};
  // Input and outputs are served together because either side could otherwise block on a full
  // pipe. Only the outputs keep the loop going; input the child has not taken does not.
  while (open_outputs > 0) {
    pollfd p[3];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // The deadline covers the whole exchange, not each wait: after 10 of 60 seconds, poll gets at
    // most 50000 ms.
    if (left <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // On a timeout or an interrupted call every revents is still 0, so the pass does nothing and
    // the next one checks the deadline again.
    if (::poll(p, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      if (!p[k].revents) continue;
      if (p[k].fd == in_fd) {
        // A write may take only part of the input: if 65536 of 100000 bytes go, the next starts at
        // offset 65536 with 34464 left. SIGPIPE is ignored, so a child that closed its input gives
        // -1 here, and the rest is dropped without ending the run.
        ssize_t w = ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (p[k].fd != fds[i]) continue;
        char buf[65536];
        ssize_t got = ::read(fds[i], buf, sizeof buf);
        // End of file and a read error both close this stream and count it as finished; the other
        // one is still read.
        if (got > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(got));
        } else {
          ::close(fds[i]);
          fds[i] = -1;
          --open_outputs;
        }
      }
    }
  }
  // After a timeout some ends are still open. Those closed in the loop were set to -1, so none is
  // closed twice.
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  if (in_fd >= 0) ::close(in_fd);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal keeps status -1, so a kill at the deadline shows as status -1 and
  // signal 9.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

bool have_command(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    // For "/bin:/usr/bin" (13 characters) start goes 0, 5, then 14, which ends the loop.
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const char* lang) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  // Raw mode is set before the fork, so it already holds for the first byte written; otherwise the
  // terminal could turn "\n" into "\r\n".
  termios raw;
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The program is started with execv, which does not search PATH, so `program` has to be a path.
  std::vector<char*> c_argv;
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::close(slave);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("LANG", lang, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::execv(c_argv[0], c_argv.data());
    ::_exit(127);
  }
  ::close(slave);
  // The test's copy of the slave end is closed first; while it stayed open, the read loop would
  // wait on after the program had ended.
  std::string seen;
  char buf[4096];
  // read ends with EIO once the program has ended and closed the terminal
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status is not passed on, so a program that could not be started shows only as empty
  // text.
  return seen;
}
