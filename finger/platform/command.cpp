// Runs a command line through /bin/sh -c with its standard output on a pipe that
// is drained while the command runs.
#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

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
  ::dup2(pipe_write, 1);
  shield_from_caller(0, O_RDONLY);
  shield_from_caller(2, O_WRONLY);
  // Nothing of the server (listening socket, connection, log) goes to the command.
  if (::close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);
  // "--": a command that begins with "-" is a command, not an option of the shell.
  ::execl("/bin/sh", "sh", "-c", "--", command, static_cast<char*>(nullptr));
  ::_exit(127);
}

}  // namespace

bool run_command(const char* command, const output_sink& sink) {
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
  for (;;) {
    ssize_t n = ::read(p[0], g_pipe_buffer, kPipeChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sink(g_pipe_buffer, static_cast<std::size_t>(n));
  }
  ::close(p[0]);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
