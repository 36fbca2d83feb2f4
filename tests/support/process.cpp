/*
 * Starts child processes for tests, feeds and captures their streams, ends them, and reads /proc
 * to see what is left. Child is the core: its constructor prepares pipes, files and the
 * pseudo-terminal, then forks; communicate or read_until moves data through the test's ends; wait
 * and stop reap and record the result. run_program, run_merged and Daemon build a ChildOptions and
 * drive a Child in that order. ends_ maps child numbers to test descriptors, captured_ maps those
 * to text, and pid_ stays positive only until the child is reaped.
 */
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/files.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Builds the list in two passes: inherited entries whose name is in unsetenv or setenv are left
// out, then the setenv entries are appended. With LANG=C inherited and LANG=de in setenv, the
// child gets LANG=de once. A name in both lists ends up set.
std::vector<std::string> child_environment(const ChildOptions& o) {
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

// The pointers lead into the strings of `v`, so `v` must outlive the result and stay unchanged
// until exec has used it. The closing null pointer is how exec finds the end.
std::vector<char*> c_array(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Descriptors the test opened for the child; closed in the test once it has forked.
struct Opened {
  std::vector<int> fds;
  // Runs when the constructor ends, by return or by exception. The test must give up its copies of
  // the child's pipe ends: while it held a write end, reading the pipe would never reach end of
  // file.
  ~Opened() {
    for (int fd : fds) ::close(fd);
  }
  // Throws before recording, so `fds` holds no negative number.
  int keep(int fd, const std::string& what) {
    if (fd < 0) throw std::runtime_error("cannot open " + what);
    fds.push_back(fd);
    return fd;
  }
};

}  // namespace

Child::Child(const ChildOptions& o) {
  std::map<int, Descriptor> wanted = o.descriptors;
  // try_emplace leaves an entry the caller gave as it is, so only missing numbers become
  // /dev/null.
  for (int n : {0, 1, 2}) wanted.try_emplace(n, Descriptor::null());

  // Everything is made before the fork: the child only moves descriptors and runs.
  Opened opened;
  std::vector<std::pair<int, int>> placed;  // child number, test descriptor
  int terminal = -1, master = -1;           // the pseudo-terminal's two sides
  int merged = -1, merged_end = -1;         // the merged pipe: the child's side, the test's
  for (const auto& [n, d] : wanted) {
    int fd = -1;
    switch (d.kind) {
      case Descriptor::Kind::null:
        fd = opened.keep(::open("/dev/null", (n == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC),
                         "/dev/null");
        break;
      case Descriptor::Kind::pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Number 0 is what the child reads, so it gets the read end and the test keeps the write
        // end; for any other number it is the other way round.
        fd = opened.keep(n == 0 ? p[0] : p[1], "pipe");
        ends_[n] = n == 0 ? p[1] : p[0];
        break;
      }
      case Descriptor::Kind::file:
      case Descriptor::Kind::append:
        fd = opened.keep(::open(d.path.c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC |
                                    (d.kind == Descriptor::Kind::file ? O_TRUNC : O_APPEND),
                                0644),
                         d.path);
        break;
      case Descriptor::Kind::inherit:
        // Not passed to keep(): the descriptor still belongs to the test and stays open there
        // after the fork.
        fd = d.fd;
        break;
      case Descriptor::Kind::terminal:
        // The first terminal entry opens the pair; later ones reuse it, so their numbers share one
        // `master` in ends_.
        if (terminal < 0) {
          if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
          ::fcntl(master, F_SETFD, FD_CLOEXEC);
          opened.keep(terminal, "terminal");
          ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
          // Raw mode switches off output processing, which would turn "\n" into "\r\n", and echo,
          // which would mix typed input into the captured output.
          termios raw;
          ::tcgetattr(terminal, &raw);
          ::cfmakeraw(&raw);
          ::tcsetattr(terminal, TCSANOW, &raw);
        }
        ends_[n] = master;
        fd = terminal;
        break;
      case Descriptor::Kind::merged:
        if (merged < 0) {
          int p[2];
          if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
          merged = opened.keep(p[1], "pipe");
          merged_end = p[0];
        }
        ends_[n] = merged_end;
        fd = merged;
        break;
    }
    placed.emplace_back(n, fd);
  }
  // One buffer for each distinct end: numbers 1 and 2 on a merged pipe share it. The destructor
  // also relies on these keys to close each end once.
  for (const auto& [n, e] : ends_) captured_.try_emplace(e);
  const int highest = wanted.rbegin()->first;

  // Local copies, because exec takes writable char pointers; they live until the child has
  // replaced itself.
  std::vector<std::string> argv = o.argv, env = child_environment(o);
  std::vector<char*> c_argv = c_array(argv), c_env = c_array(env);
  const rlimit files = {rlim_t(o.max_files), rlim_t(o.max_files)};

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Lift every source above the highest number first, so no placing overwrites
    // a source still to be placed; then drop all the rest.
    std::vector<std::pair<int, int>> moved;
    // Say child 1 comes from test descriptor 2 and child 2 from test descriptor 1: placing the
    // first directly would destroy the source of the second. With highest = 2 the copies land at 3
    // or above, out of reach of both.
    for (const auto& [n, fd] : placed) moved.emplace_back(n, ::fcntl(fd, F_DUPFD, highest + 1));
    // dup2 onto a different number clears close-on-exec, so the placed descriptors survive exec
    // although their sources were opened with O_CLOEXEC.
    for (const auto& [n, fd] : moved) ::dup2(fd, n);
    ::close_range(unsigned(highest + 1), ~0U, 0);
    // A relative program path containing '/' is resolved in the new directory, but relative output
    // files were already opened in the test's own.
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
    // Must follow the moves above: a low limit set earlier would make F_DUPFD fail for numbers at
    // or beyond it.
    if (o.max_files > 0) ::setrlimit(RLIMIT_NOFILE, &files);
    // The child starts with the signals as a shell would give a program it runs in
    // the foreground, whatever the test runner was started with (a shell's
    // background job has SIGINT and SIGQUIT ignored, say).
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    // The blocked-signal mask survives both fork and exec, so it has to be emptied here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(c_argv[0], c_argv.data(), c_env.data());
    ::_exit(127);
  }
}

// Walks captured_ rather than ends_, where a shared end appears under several numbers and would be
// closed twice.
Child::~Child() {
  stop(SIGKILL);
  for (const auto& [e, text] : captured_) ::close(e);
}

int Child::end(int n) const {
  auto it = ends_.find(n);
  return it == ends_.end() ? -1 : it->second;
}

// Forgets every child number that shares this end, since the system may soon give the closed
// number to another file. The captured text goes too: output(n) is empty afterwards, so fetch it
// first.
void Child::close_end(int n) {
  int e = end(n);
  if (e < 0) return;
  for (auto it = ends_.begin(); it != ends_.end();) it = it->second == e ? ends_.erase(it) : ++it;
  ::close(e);
  captured_.erase(e);
}

// The reference stays valid until the end is closed or the Child goes; an unknown number gives a
// shared empty string.
const std::string& Child::output(int n) const {
  static const std::string none;
  auto it = captured_.find(end(n));
  return it == captured_.end() ? none : it->second;
}

// Writes and reads in one poll loop, so that neither side can block the other: a child stuck on a
// full output pipe would stop taking input. The loop ends when the streams close, not when the
// child exits, so callers still need wait or stop.
bool Child::communicate(const std::string& input, int timeout_seconds) {
  int in = end(0);
  std::size_t written = 0;
  bool typed = false;  // descriptor 0 is the terminal the child writes to: typed, kept open
  for (const auto& [n, e] : ends_) typed = typed || (n != 0 && e == in);
  if (in >= 0 && typed) {
    for (std::size_t w = 0; w < input.size();) {  // a few keystrokes: the terminal takes them
      ssize_t got = ::write(in, input.data() + w, input.size() - w);
      if (got <= 0) break;
      w += std::size_t(got);
    }
    in = -1;
  }
  // Closing at once lets a child that reads its input see end of file instead of waiting until the
  // deadline.
  if (in >= 0 && input.empty()) {
    close_end(0);
    in = -1;
  }
  // Without O_NONBLOCK, a write larger than the room in the pipe would block here while the
  // child's output goes unread.
  if (in >= 0) ::fcntl(in, F_SETFL, O_NONBLOCK);
  std::vector<int> readers;
  for (const auto& [n, e] : ends_)
    if (n != 0 && (readers.empty() || readers.back() != e)) readers.push_back(e);
  ::signal(SIGPIPE, SIG_IGN);
  auto deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
  std::vector<bool> open(readers.size(), true);
  std::size_t open_count = readers.size();
  while (open_count > 0) {
    std::vector<pollfd> p;
    for (std::size_t i = 0; i < readers.size(); ++i)
      if (open[i]) p.push_back({readers[i], POLLIN, 0});
    if (in >= 0) p.push_back({in, POLLOUT, 0});
    // Recomputed each round, so a child that keeps writing cannot push the deadline back.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    // The child is killed and reaped before returning, so its status is set; what was captured so
    // far is kept.
    if (left.count() <= 0) {
      stop(SIGKILL);
      return false;
    }
    // After EINTR every revents is still 0, so the loop below skips all entries and the next round
    // polls again.
    if (::poll(p.data(), p.size(), int(left.count())) < 0 && errno != EINTR) break;
    for (const pollfd& q : p) {
      // Tests for any event, not just POLLIN: a hang-up without data must also reach read(), which
      // then reports the end.
      if (!q.revents) continue;
      if (q.fd == in) {
        ssize_t w = ::write(in, input.data() + written, input.size() - written);
        if (w > 0) written += std::size_t(w);
        // SIGPIPE is ignored, so a child that closed its input early shows up as a failed write;
        // the remaining input is dropped and reading goes on.
        if (w < 0 || written == input.size()) {
          close_end(0);
          in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = ::read(q.fd, buf, sizeof buf);  // a terminal ends with EIO
      if (got > 0) {
        captured_[q.fd].append(buf, std::size_t(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Only stops polling this end. It stays open, with its text, until close_end or the
      // destructor.
      for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i] == q.fd && open[i]) {
          open[i] = false;
          --open_count;
        }
    }
  }
  if (in >= 0 && !typed) close_end(0);
  return true;
}

// Searches everything captured so far before reading, so text that already arrived succeeds at
// once and text split over two reads is still found. Output past `text` may be captured too. Only
// this end is drained meanwhile.
bool Child::read_until(int n, const std::string& text, int timeout_seconds) {
  int e = end(n);
  if (e < 0) return false;
  auto deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
  std::string& seen = captured_[e];
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0) return false;
    pollfd p = {e, POLLIN, 0};
    int ready = ::poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t got = ::read(e, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // closed (a terminal: EIO)
    seen.append(buf, std::size_t(got));
  }
  return true;
}

// An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives -1 and 9. Clearing pid_
// keeps later calls from signalling a process that has since received the same number.
void Child::reaped(int wstatus) {
  pid_ = -1;
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  signal_ = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

bool Child::running() {
  if (pid_ < 0) return false;
  int wstatus = 0;
  // WNOHANG returns 0 while the child lives; once it has ended, this same call reaps it.
  pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
  if (r == 0) return true;
  if (r == pid_)
    reaped(wstatus);
  else
    pid_ = -1;  // not ours any more
  return false;
}

// Checks before looking at the clock, so a timeout of 0 still notices and reaps a child that has
// ended.
bool Child::wait(int timeout_seconds) {
  auto deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
  while (running()) {
    if (clock_type::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A child that has ended but is not reaped keeps its number and ignores signals, so its real exit
// status is still what gets recorded.
void Child::stop(int sig, int grace_seconds) {
  if (pid_ < 0) return;
  ::kill(pid_, sig);
  // A true result means running() has already reaped the child, so there is nothing left to
  // collect.
  if (sig != SIGKILL && wait(grace_seconds)) return;
  if (sig != SIGKILL) ::kill(pid_, SIGKILL);
  int wstatus = 0;
  while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  reaped(wstatus);
}

// ---- runners

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  ChildOptions o;
  o.argv = options.prefix;
  o.argv.push_back(program);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = options.cwd;
  o.setenv = options.setenv;
  o.unsetenv = options.unsetenv;
  o.descriptors = {{0, Descriptor::pipe()}, {1, Descriptor::pipe()}, {2, Descriptor::pipe()}};
  Child child(o);
  RunResult r;
  r.timed_out = !child.communicate(options.input, options.timeout_seconds);
  r.out = child.output(1);
  r.err = child.output(2);
  // The streams can close before the child ends. This wait has a full timeout of its own, and the
  // stop after it does nothing once the child is reaped.
  child.wait(options.timeout_seconds);
  child.stop(SIGKILL);
  r.status = child.status();
  r.signal = child.signal();
  return r;
}

RunResult run_merged(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options, bool terminal) {
  ChildOptions o;
  o.argv = {program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = options.cwd;
  o.setenv = options.setenv;
  o.unsetenv = options.unsetenv;
  Descriptor both = terminal ? Descriptor::terminal() : Descriptor::merged();
  // Giving number 0 the same terminal as 1 and 2 is what makes communicate type the input and keep
  // the terminal open.
  o.descriptors = {{0, terminal ? both : Descriptor::pipe()}, {1, both}, {2, both}};
  Child child(o);
  RunResult r;
  r.timed_out = !child.communicate(options.input, options.timeout_seconds);
  r.out = child.output(1);
  child.wait(options.timeout_seconds);
  child.stop(SIGKILL);
  r.status = child.status();
  r.signal = child.signal();
  return r;
}

std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const char* lang) {
  RunOptions o;
  o.cwd = cwd;
  if (lang)
    o.setenv = {std::string("LANG=") + lang};
  else
    o.unsetenv = {"LANG"};
  // LC_ALL and LC_CTYPE take precedence over LANG for character handling, so they must go for
  // `lang` to count.
  o.unsetenv.insert(o.unsetenv.end(), {"LC_ALL", "LC_CTYPE"});
  try {
    return run_merged(program, args, o, true).out;
  } catch (const std::runtime_error&) {
    return "openpty failed";
  }
}

std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> files;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(fd_dir.c_str());
  if (!d) return files;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    // readlink adds no terminating NUL, hence the explicit length. A descriptor closed since the
    // listing fails here and is skipped.
    ssize_t n = ::readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof target);
    if (n > 0) files.emplace_back(target, std::size_t(n));
  }
  ::closedir(d);
  return files;
}

bool stop_process(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  // The signal takes effect asynchronously, so the state is polled: 500 rounds of 2 ms, about a
  // second.
  for (int i = 0; i < 500; ++i) {
    std::string stat = read_file(stat_path);
    std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    // In "42 (sh) T 1" the last ')' is at 6 and the state at 8.
    char state = stat[paren + 2];
    if (state == 'T' || state == 't') return true;
    if (state == 'Z' || state == 'X') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool have_command(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  std::size_t start = 0;
  // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and 14 ends the loop.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// /proc shows the environment a program was started with, so a variable it sets for itself later
// is generally not found.
std::vector<pid_t> processes_with_environment(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  // With `ec`, a /proc that cannot be opened gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // NUL-separated entries, the last one too as a rule; the NULs added around the
    // text make the first and an unterminated last match whole as well.
    const std::string nul(1, '\0');
    const std::string env = nul + read_file("/proc/" + name + "/environ") + nul;
    // The NULs on both sides force a whole match: "A=1" is not found in "A=12" or "BA=1".
    if (env.find(nul + entry + nul) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Scans before checking the clock, so there is at least one look even with a timeout of 0.
bool processes_with_environment_gone(const std::string& entry, int timeout_ms) {
  auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  while (!processes_with_environment(entry).empty()) {
    if (clock_type::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns only once the pipe reaches end of file, normally after `body` has finished and its whole
// text was sent. A process started by `body` that still holds the write end delays this.
ForkedChild::ForkedChild(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(report[0]);
    const std::string said = body();
    for (std::size_t at = 0; at < said.size();) {
      ssize_t n = ::write(report[1], said.data() + at, said.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(report[1]);
    // Never leaves this loop, so the forked copy does not go on running the test's own code.
    for (;;) ::pause();
  }
  ::close(report[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) said_.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
}

void ForkedChild::kill() {
  // The guard matters beyond repeated calls: kill() with 0 or -1 would address a whole group of
  // processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<pid_t> children_of(pid_t pid) {
  const std::string p = std::to_string(pid);
  std::istringstream list(read_file("/proc/" + p + "/task/" + p + "/children"));
  std::vector<pid_t> pids;
  for (pid_t child; list >> child;) pids.push_back(child);
  return pids;
}

char process_state(pid_t pid) {
  // "pid (comm) S ...": comm may hold anything, so the last ')' ends it.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  // For "7 (a) b) S" the last ')' is at 7, giving 'S' at 9; the first one would have given 'b'.
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

namespace {

ChildOptions daemon_options(const std::vector<std::string>& argv, const std::string& output_file,
                            const std::vector<std::string>& setenv) {
  ChildOptions o;
  o.argv = argv;
  o.setenv = setenv;
  // The file is opened twice, but append mode puts every write at the current end, so the two
  // streams do not overwrite each other.
  o.descriptors = {{1, Descriptor::append(output_file)}, {2, Descriptor::append(output_file)}};
  return o;
}

}  // namespace

Daemon::Daemon(const std::vector<std::string>& argv, const std::string& output_file,
               const std::vector<std::string>& setenv)
    : child_(daemon_options(argv, output_file, setenv)) {}

// Uses the default grace of 5 seconds before SIGKILL, so a daemon that ignores SIGTERM delays the
// destructor by that long.
void Daemon::stop() { child_.stop(SIGTERM); }
