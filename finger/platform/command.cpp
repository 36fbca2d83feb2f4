// The server's side of a command line: the pipe, the keeper's fork (keeper.cpp),
// and the reads and waits that never block.
#include "platform/command.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/keeper.h"

namespace {

// True once `pid` (a child) is reaped, or is no child of ours any more.
bool reaped(pid_t pid) {
  pid_t r;
  while ((r = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  return r == pid || (r < 0 && errno == ECHILD);
}

// Keepers whose command_run went before they ended: each ends within the grace of a
// stop, and is reaped by a later start() or ended(). The commands that run at once
// are few; should this ever fill, a keeper left over stays a zombie until the
// server ends, which holds nothing but its process table entry.
constexpr int kLeftMax = 64;
pid_t g_left[kLeftMax];

void reap_left() {
  for (pid_t& p : g_left)
    if (p != 0 && reaped(p)) p = 0;
}

void leave(pid_t pid) {
  for (pid_t& p : g_left)
    if (p == 0) {
      p = pid;
      return;
    }
}

// A descriptor that becomes readable when `pid` ends; -1 on kernels before 5.3.
int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

command_run::~command_run() {
  int e = errno;
  if (!ended()) stop();
  if (keeper_ != 0) leave(keeper_);
  if (output_ >= 0) ::close(output_);
  if (end_ >= 0) ::close(end_);
  errno = e;
}

bool command_run::start(const char* command, long long grace_ms) {
  if (!ended_ || output_ >= 0 || end_ >= 0) {
    errno = EBUSY;
    return false;
  }
  reap_left();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);  // the shell's end blocks
  // The keeper starts with the signals it waits for blocked, so none is lost before
  // it waits (a stop right after the start included).
  sigset_t keep, old;
  sigemptyset(&keep);
  sigaddset(&keep, SIGTERM);
  sigaddset(&keep, SIGINT);
  sigaddset(&keep, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &keep, &old);
  keeper_plan plan{command, p[0], p[1], ::getpid(), grace_ms};
  pid_t pid = ::fork();
  if (pid == 0) run_keeper(plan);
  int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(p[1]);
  if (pid < 0) {
    ::close(p[0]);
    errno = e;
    return false;
  }
  keeper_ = pid;
  ended_ = false;
  output_ = p[0];
  end_ = pidfd_of(pid);
  return true;
}

long command_run::read(char* buf, std::size_t cap) {
  if (output_ < 0) return 0;
  // Looked at before the read: once the keeper has exited, all the command wrote
  // is in the pipe, so an empty pipe then is the end, even while a process that
  // escaped the keeper holds the pipe open.
  bool was_ended = ended();
  ssize_t n;
  while ((n = ::read(output_, buf, cap)) < 0 && errno == EINTR) {
  }
  if (n > 0) return static_cast<long>(n);
  if (n == 0 || (errno == EAGAIN && was_ended)) {
    ::close(output_);
    output_ = -1;
    ended_ = true;  // the keeper closes its end of the pipe last
    return 0;
  }
  return -1;
}

bool command_run::ended() {
  reap_left();
  if (keeper_ != 0 && reaped(keeper_)) {
    keeper_ = 0;
    ended_ = true;
  }
  return ended_;
}

bool wait_for_commands(long long deadline) {
  for (;;) {
    reap_left();
    bool left = false;
    for (pid_t p : g_left) left = left || p != 0;
    if (!left) return true;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline) return false;
    struct timespec step = {0, 10 * 1000000L};  // the keepers end within their grace
    ::nanosleep(&step, nullptr);
  }
}

void command_run::stop() {
  if (ended_ || keeper_ == 0 || stopped_) return;
  ::kill(keeper_, SIGTERM);  // not reaped yet, so the number is still the keeper's
  stopped_ = true;
}
