// The keeper's system calls on x86-64, made without the C library (keepercalls.h):
// the keeper shares the server's memory and its thread pointer, so nothing here may
// touch errno. Built without the sanitizers, whose hooks keep state per thread too.
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstddef>

#include "platform/keepercalls.h"

static_assert(sizeof(long) == 8, "x86-64");

namespace {

long call(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  long ret;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return ret;
}

template <typename T>
long arg(T* p) {
  return reinterpret_cast<long>(p);
}

// A child made by clone (`nr` SYS_clone: a = flags, b = the stack's end) or clone3
// (a = its arguments, b = their size), that runs fn(`data`) on its new stack and
// exits with what it returns: the child's pid, or -errno. The child starts with the
// caller's registers but for the stack pointer (and rax), so fn and data come in two
// registers the kernel leaves alone; it never returns from here.
long clone_running(long nr, long a, long b, int (*fn)(void*), void* data) {
  long ret;
  register long r10 asm("r10") = 0;  // clone's child_tid
  register long r8 asm("r8") = 0;    // clone's tls
  register int (*r12)(void*) asm("r12") = fn;
  register void* r13 asm("r13") = data;
  asm volatile(
      "syscall\n\t"
      "testq %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xorl %%ebp, %%ebp\n\t"  // the child: the end of its frames
      "movq %%r13, %%rdi\n\t"
      "callq *%%r12\n\t"
      "movl %%eax, %%edi\n\t"
      "movl %[exit], %%eax\n\t"
      "syscall\n\t"
      "hlt\n\t"
      "1:"
      : "=a"(ret)
      : "0"(nr), "D"(a), "S"(b), "d"(0L), "r"(r10), "r"(r8), "r"(r12),
        "r"(r13), [exit] "i"(SYS_exit)
      : "rcx", "r11", "memory");
  return ret;
}

// clone3's arguments as the kernel first took them (CLONE_ARGS_SIZE_VER0).
struct clone_args_v0 {
  unsigned long long flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
};
static_assert(sizeof(clone_args_v0) == 64);
constexpr long kClone3 = 435;
constexpr unsigned long long kClonePidfd = 0x1000;
constexpr unsigned long long kCloneClearSighand = 0x100000000ULL;  // handlers back at SIG_DFL

// The kernel's struct sigaction on x86-64.
struct kernel_action {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};
constexpr long kSigsetBytes = 8;
constexpr int kLastSignal = 64;

}  // namespace

namespace keeper_sys {

bool keeper_shares_memory() { return true; }

pid_t start_keeper(int (*keeper_main)(void*), void* plan, void* stack_bottom,
                   std::size_t stack_size, bool* handlers_cleared, int* pidfd) {
  // clone3 (Linux 5.5) clears the handlers and gives the pidfd in the same call.
  int fd = -1;
  *handlers_cleared = true;
  clone_args_v0 args{};
  args.flags = CLONE_VM | kClonePidfd | kCloneClearSighand;
  args.pidfd = static_cast<unsigned long long>(reinterpret_cast<unsigned long>(&fd));
  args.exit_signal = SIGCHLD;
  args.stack = static_cast<unsigned long long>(reinterpret_cast<unsigned long>(stack_bottom));
  args.stack_size = stack_size;
  long pid = clone_running(kClone3, arg(&args), sizeof args, keeper_main, plan);
  if (pid != -ENOSYS && pid != -EINVAL && pid != -EPERM) {  // EPERM: a seccomp filter against it
    *pidfd = pid > 0 ? fd : -1;
    return static_cast<pid_t>(pid);
  }
  *handlers_cleared = false;
  *pidfd = -1;
  return static_cast<pid_t>(clone_running(SYS_clone, CLONE_VM | SIGCHLD,
                                          arg(static_cast<char*>(stack_bottom) + stack_size),
                                          keeper_main, plan));
}

// The shell's process runs beside the keeper until its exec, on a stack of its own
// and reading only the plan: the keeper need not wait for the exec (CLONE_VFORK)
// and be woken by it.
pid_t start_shell(int (*fn)(void*), void* data, void* stack_top) {
  return static_cast<pid_t>(clone_running(SYS_clone, CLONE_VM | SIGCHLD, arg(stack_top), fn, data));
}

long exec_shell(char* const* argv, char* const* envp) {
  return call(SYS_execve, arg("/bin/sh"), arg(argv), arg(envp));
}

long open_file(const char* path, int flags) { return call(SYS_open, arg(path), flags | O_CLOEXEC); }
long close_fd(int fd) { return call(SYS_close, fd); }

long move_fd(int from, int to) {
  long r = call(SYS_dup2, from, to);
  call(SYS_close, from);
  return r < 0 ? r : 0;
}

long keep_on_exec(int fd) { return call(SYS_fcntl, fd, F_SETFD, 0); }
bool is_open(int fd) { return call(SYS_fcntl, fd, F_GETFD) >= 0; }

long close_from(int first) {
  if (call(SYS_close_range, first, ~0U, 0) == 0) return 0;
  struct {
    unsigned long long cur, max;
  } limit;  // kernels before 5.9
  unsigned long long top =
      call(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, arg(&limit)) == 0 ? limit.cur : 1024;
  if (top > (1U << 20)) top = 1U << 20;
  for (unsigned long long fd = static_cast<unsigned long long>(first); fd < top; ++fd)
    call(SYS_close, static_cast<long>(fd));
  return 0;
}

long read_fd(int fd, void* buf, std::size_t len) {
  return call(SYS_read, fd, arg(buf), static_cast<long>(len));
}

long read_names(int dir, void* buf, std::size_t len) {
  return call(SYS_getdents64, dir, arg(buf), static_cast<long>(len));
}

bool is_proc(int dir) {
  struct statfs fs;
  return call(SYS_fstatfs, dir, arg(&fs)) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

pid_t my_pid() { return static_cast<pid_t>(call(SYS_getpid)); }
pid_t parent_pid() { return static_cast<pid_t>(call(SYS_getppid)); }
long set_death_signal(int sig) { return call(SYS_prctl, PR_SET_PDEATHSIG, sig); }
long become_subreaper() { return call(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1); }
long set_group(pid_t pid, pid_t group) { return call(SYS_setpgid, pid, group); }
pid_t group_of(pid_t pid) { return static_cast<pid_t>(call(SYS_getpgid, pid)); }
long send_signal(pid_t pid, int sig) { return call(SYS_kill, pid, sig); }

void empty_set(sigset_t* set) {
  auto* words = reinterpret_cast<unsigned long*>(set);
  for (std::size_t i = 0; i < sizeof(sigset_t) / sizeof(unsigned long); ++i) words[i] = 0;
}

void add_to_set(sigset_t* set, int sig) {
  reinterpret_cast<unsigned long*>(set)[0] |= 1UL << (sig - 1);  // the kernel's 64 signals
}

void defaults_for_handled_signals() {
  for (int sig = 1; sig <= kLastSignal; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    kernel_action old{};
    if (call(SYS_rt_sigaction, sig, 0, arg(&old), kSigsetBytes) != 0) continue;
    if (old.handler != SIG_DFL && old.handler != SIG_IGN) default_action(sig);
  }
}

long default_action(int sig) {
  kernel_action dfl{};
  dfl.handler = SIG_DFL;
  return call(SYS_rt_sigaction, sig, arg(&dfl), 0, kSigsetBytes);
}

long unblock_all_signals() {
  unsigned long none = 0;
  return call(SYS_rt_sigprocmask, SIG_SETMASK, arg(&none), 0, kSigsetBytes);
}

int wait_signal(const sigset_t& set, const struct timespec* limit) {
  long sig = call(SYS_rt_sigtimedwait, arg(&set), 0, arg(limit), kSigsetBytes);
  return sig < 0 ? 0 : static_cast<int>(sig);
}

pid_t ended_child() {
  siginfo_t si;
  si.si_pid = 0;
  long r;
  while ((r = call(SYS_waitid, P_ALL, 0, arg(&si), WEXITED | WNOHANG | WNOWAIT, 0)) == -EINTR) {
  }
  return r < 0 ? static_cast<pid_t>(r) : si.si_pid;
}

pid_t reap(pid_t pid) {
  long r;
  while ((r = call(SYS_wait4, pid, 0, WNOHANG, 0)) == -EINTR) {
  }
  return static_cast<pid_t>(r);
}

long long now_ms() {
  struct timespec t;
  call(SYS_clock_gettime, CLOCK_MONOTONIC, arg(&t));
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void exit_now(int status) {
  for (;;) call(SYS_exit_group, status);
}

}  // namespace keeper_sys
