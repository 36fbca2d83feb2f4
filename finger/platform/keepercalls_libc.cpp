// The keeper's system calls through the C library (keepercalls.h), where the keeper
// is a fork of the server: it has the memory, errno and all of its own.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keepercalls.h"

namespace {

// Gives the C library's calls the kernel's form of result: a negative return becomes -errno, so
// opening a missing path yields -ENOENT and not -1. It has to wrap the call directly, before
// another call can overwrite errno.
long result(long r) { return r < 0 ? -errno : r; }

}  // namespace

namespace keeper_sys {

bool keeper_shares_memory() { return false; }

// The stack arguments go unused, since the forked child runs on its own copy of the caller's
// stack, and `plan` is read from copied memory too.
pid_t start_keeper(int (*keeper_main)(void*), void* plan, void*, std::size_t,
                   bool* handlers_cleared, int* pidfd) {
  *handlers_cleared = false;
  *pidfd = -1;
  pid_t pid = ::fork();
  if (pid == 0) exit_now(keeper_main(plan));
  return pid < 0 ? -errno : pid;
}

pid_t start_shell(int (*fn)(void*), void* data, void*) {
  // vfork holds the keeper until the child execs or exits, so start_the_shell's own set_group
  // comes after the exec. The child borrows the keeper's memory, hence _exit, which runs no exit
  // handlers and flushes no stdio buffers.
  pid_t pid = ::vfork();
  if (pid == 0) ::_exit(fn(data));  // fn execs, or returns what to exit with
  return pid < 0 ? -errno : pid;
}

long exec_shell(char* const* argv, char* const* envp) {
  return result(::execve("/bin/sh", argv, envp));
}

// Close-on-exec keeps the keeper's files out of the shell; a descriptor meant for it needs move_fd
// or keep_on_exec.
long open_file(const char* path, int flags) { return result(::open(path, flags | O_CLOEXEC)); }
long close_fd(int fd) { return result(::close(fd)); }

long move_fd(int from, int to) {
  // The outcome is taken before the close, which may change errno. `from` and `to` must differ:
  // dup2 would do nothing and the close would then end the descriptor.
  long r = result(::dup2(from, to));
  ::close(from);
  return r < 0 ? r : 0;
}

long keep_on_exec(int fd) { return result(::fcntl(fd, F_SETFD, 0)); }
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

long close_from(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0U) == 0) return 0;
#endif
  struct rlimit r;  // kernels before 5.9
  rlim_t top = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
  // Bounds the loop to 1048576 numbers where the limit is huge or infinite.
  if (top > (1U << 20)) top = 1U << 20;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) ::close(static_cast<int>(fd));
  return 0;
}

long read_fd(int fd, void* buf, std::size_t len) { return result(::read(fd, buf, len)); }

long read_names(int dir, void* buf, std::size_t len) {
  // Made directly because opendir allocates, and the fork may have copied malloc's lock while
  // held.
  return result(::syscall(SYS_getdents64, dir, buf, len));
}

bool is_proc(int dir) {
  struct statfs fs;
  return ::fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

pid_t my_pid() { return ::getpid(); }
pid_t parent_pid() { return ::getppid(); }
long set_death_signal(int sig) { return result(::prctl(PR_SET_PDEATHSIG, sig)); }
long become_subreaper() { return result(::prctl(PR_SET_CHILD_SUBREAPER, 1)); }
long set_group(pid_t pid, pid_t group) { return result(::setpgid(pid, group)); }
pid_t group_of(pid_t pid) { return static_cast<pid_t>(result(::getpgid(pid))); }
long send_signal(pid_t pid, int sig) { return result(::kill(pid, sig)); }

void empty_set(sigset_t* set) { sigemptyset(set); }
void add_to_set(sigset_t* set, int sig) { sigaddset(set, sig); }

void defaults_for_handled_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
    // With SA_SIGINFO the handler is in sa_sigaction, so sa_handler is compared only without that
    // flag. Ignored signals stay ignored.
    if (!(old.sa_flags & SA_SIGINFO) && (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN))
      continue;
    default_action(sig);
  }
}

long default_action(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  return result(::sigaction(sig, &dfl, nullptr));
}

long unblock_all_signals() {
  sigset_t none;
  sigemptyset(&none);
  return result(::sigprocmask(SIG_SETMASK, &none, nullptr));
}

int wait_signal(const sigset_t& set, const struct timespec* limit) {
  int sig = ::sigtimedwait(&set, nullptr, limit);
  // A timeout and an interrupted wait both give 0, so callers check their condition again.
  return sig < 0 ? 0 : sig;
}

pid_t ended_child() {
  for (;;) {
    siginfo_t si;
    // With WNOHANG, waitid also succeeds when no child has ended; the zero then means none.
    si.si_pid = 0;
    if (::waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) == 0) return si.si_pid;
    if (errno != EINTR) return -errno;
  }
}

pid_t reap(pid_t pid) {
  for (;;) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
  }
}

long long now_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // 2 s and 345678901 ns give 2345.
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void exit_now(int status) { ::_exit(status); }

}  // namespace keeper_sys
