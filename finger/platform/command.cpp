// Runs a command line through /bin/sh -c with its standard output on a pipe that
// is drained while the command runs.
#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/poll.h"
#include "platform/socket.h"

namespace {

constexpr std::size_t kPipeChunk = 32768;
char g_pipe_buffer[kPipeChunk];  // one chunk of output on its way to the caller

// In the child: a stream that is the caller's connection is replaced by /dev/null,
// so neither the command's errors nor its reads touch the caller.
void shield_from_caller(int fd, int mode) {
  if (!is_network_socket(fd)) return;
  int n = ::open("/dev/null", mode);
  if (n >= 0 && n != fd) {
    ::dup2(n, fd);
    ::close(n);
  }
}

[[noreturn]] void exec_shell(const char* command, int pipe_write) {
  ::setpgid(0, 0);  // its own group, so that it can be ended with all it started
  reset_signals_for_child();
  ::dup2(pipe_write, 1);
  shield_from_caller(0, O_RDONLY);
  shield_from_caller(2, O_WRONLY);
  // Nothing of the server (listening socket, connection, log) goes to the command.
  if (::close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  // "--": a command that begins with "-" is a command, not an option of the shell.
  ::execl("/bin/sh", "sh", "-c", "--", command, static_cast<char*>(nullptr));
  ::_exit(127);
}

// The command's child while it runs: its output pipe, a descriptor that becomes
// readable when it ends (-1 where the kernel has none), and whether it is reaped.
struct child {
  pid_t pid;
  int output;
  int ended;
  bool reaped = false;

  void reap(bool block) {
    if (reaped) return;
    int status;
    pid_t r;
    while ((r = ::waitpid(pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    reaped = r == pid || (r < 0 && errno == ECHILD);
  }
  // SIGTERM to the group; SIGKILL to what is left of it after the grace.
  void end_group() {
    ::kill(-pid, SIGTERM);
    long long grace = monotonic_ms() + kGraceMs;
    for (reap(false); !reaped && monotonic_ms() < grace; reap(false)) {
      poll_set p;
      if (ended >= 0) p.add(ended);
      long long step = monotonic_ms() + 50;  // without `ended`: look again soon
      p.wait(ended >= 0 ? grace : step);
    }
    ::kill(-pid, SIGKILL);  // the group may be gone already: then this does nothing
    reap(true);
  }
};

}  // namespace

bool run_command(const char* command, const output_sink& sink, long long deadline) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(p[0]);
    ::close(p[1]);
    errno = e;
    return false;
  }
  if (pid == 0) exec_shell(command, p[1]);
  ::close(p[1]);
  ::setpgid(pid, pid);  // also here: the group exists whichever of the two runs first
  child c{pid, p[0], static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  bool in_time = true;
  for (;;) {
    if (c.output < 0) c.reap(false);
    if (c.output < 0 && c.reaped) break;
    if (stop_requested() || monotonic_ms() >= deadline) {
      in_time = false;
      break;
    }
    poll_set ps;
    int out = c.output >= 0 ? ps.add(c.output) : -1;
    int end = c.ended >= 0 && !c.reaped ? ps.add(c.ended) : -1;
    // Output closed, no descriptor for its end: look at the child ten times a second.
    long long until = end < 0 && out < 0 ? monotonic_ms() + 100 : deadline;
    if (ps.wait(until < deadline ? until : deadline) < 0) {
      if (errno == EINTR) continue;
      in_time = false;
      break;
    }
    if (end >= 0 && ps.ready(end)) c.reap(false);
    if (out >= 0 && ps.ready(out)) {
      ssize_t n = ::read(c.output, g_pipe_buffer, kPipeChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sink(g_pipe_buffer, static_cast<std::size_t>(n));
      } else {
        ::close(c.output);  // the end of its output
        c.output = -1;
      }
    }
  }
  if (!in_time) c.end_group();
  if (c.output >= 0) ::close(c.output);
  if (c.ended >= 0) ::close(c.ended);
  return true;
}
