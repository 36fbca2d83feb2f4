// The keeper of one command: it starts the shell as the command's child subreaper,
// waits for the shell's end or a stop, then kills the shell's process group and
// every process left below it, reaps them and exits.
//
// It is a fork of a server with threads, so it calls only async-signal-safe
// functions of the C library: those POSIX lists, and the system call wrappers that take
// no lock (prctl, waitid, sigtimedwait, close_range, getdents64, fstatfs, and vfork for
// the shell). It allocates nothing: its plan, argv and envp were made by the server
// before the fork.
#include "platform/commands/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

// ---- descriptors

// Standard input or error for the shell when the server's is not to be handed on
// (a network socket: the caller's connection under inetd, or the listening socket;
// or not open): /dev/null, so that neither the command's errors nor its reads touch
// a caller.
void shield(int fd, int mode) {
  ::close(fd);
  int n = ::open("/dev/null", mode);
  if (n >= 0 && n != fd) {
    ::dup2(n, fd);
    ::close(n);
  }
}

// Leaves the keeper with the shell's three streams and nothing else: standard output
// the pipe's write end, and none of the server's descriptors (connections, the
// listening socket, the log), which would otherwise stay open as long as the command.
// dup2 clears close-on-exec on the copy; the pipe's ends were made with it.
void set_up_descriptors(const keeper_plan& p) {
  ::close(p.pipe_read);
  if (p.pipe_write != 1) {
    ::dup2(p.pipe_write, 1);
    ::close(p.pipe_write);
  } else {
    ::fcntl(1, F_SETFD, 0);
  }
  if (p.shield_input) shield(0, O_RDONLY);
  if (p.shield_error) shield(2, O_WRONLY);
  if (::close_range(3, ~0U, 0) != 0)  // kernels before 5.9
    for (int fd = 3; fd < p.descriptors_top; ++fd) ::close(fd);
}

// ---- signals

// No handler of the server may ever run in the keeper or in the shell before its exec:
// every signal that has one gets its default action.
void default_handled_signals() {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN))
      ::sigaction(sig, &dfl, nullptr);
  }
}

void default_action(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
}

// Waits up to `ms` (< 0: no limit) for one of the blocked signals `set`; the signal,
// or 0 when none came.
int wait_for(const sigset_t& set, long long ms) {
  struct timespec limit = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  int sig = ::sigtimedwait(&set, nullptr, ms < 0 ? nullptr : &limit);
  return sig < 0 ? 0 : sig;
}

long long now_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- the shell

// /bin/sh -c -- command in a process group of its own, with the signals the server
// changed and its mask back at their defaults; the pid, or -1. Its process is made
// with vfork, as posix_spawn makes one: it borrows the keeper's memory until its exec
// (the keeper waits meanwhile) and changes nothing the keeper uses, which spares a
// second copy of the server's page tables.
pid_t start_shell(const keeper_plan& p) {
  pid_t pid = ::vfork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGXFSZ}) default_action(sig);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve("/bin/sh", const_cast<char* const*>(p.argv), p.envp);
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // done already by the shell; fails harmlessly after its exec
  return pid;
}

// Reaps `pid` (-1: any child) if it has ended: its pid, 0 when it runs, -1 (ECHILD:
// no such child).
pid_t reap(pid_t pid) {
  pid_t r;
  while ((r = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  return r;
}

// True once the shell has ended. It is left unreaped, so that its process group's
// number cannot pass to another process before the group is killed. Orphans of the
// command that have ended meanwhile are reaped.
bool shell_ended(pid_t shell) {
  for (;;) {
    siginfo_t si;
    si.si_pid = 0;
    if (::waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return true;  // no child at all
    }
    if (si.si_pid == 0) return false;
    if (si.si_pid == shell) return true;
    reap(si.si_pid);
  }
}

// ---- the processes left below the keeper

void kill_each(pid_t pid, void*) { kill_child(pid); }

// Reaps every child that has ended; false once no child is left.
bool reap_ended(bool* reaped_any) {
  for (;;) {
    pid_t r = reap(-1);
    if (r > 0)
      *reaped_any = true;
    else
      return r == 0;  // 0: some still run; -1: none is left
  }
}

// Kills and reaps every process left below the keeper: its children first, then
// the children of those, which come up to the keeper as their parents die. As a
// rule there is none, and no list is read. Without /proc only what has ended is
// reaped, and false is returned while some run on.
bool end_all_below(const sigset_t& child_ended) {
  bool reaped = false;
  while (reap_ended(&reaped)) {
    if (!for_each_child(kill_each, nullptr)) return false;
    reaped = false;
    if (reap_ended(&reaped) && !reaped) wait_for(child_ended, 10);  // they take a moment to die
  }
  return true;
}

// ---- /proc

// Reads what fits of `path` into buf; the byte count, or -1 when it cannot be opened.
long read_small_file(const char* path, char* buf, std::size_t cap) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got < cap) {
    ssize_t n = ::read(fd, buf + got, cap - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return static_cast<long>(got);
}

// The decimal number at `s`, up to the first byte that is not a digit; -1 for none.
long long parse_number(const char* s, const char* end, const char** after) {
  long long v = -1;
  for (; s < end && *s >= '0' && *s <= '9'; ++s) v = (v < 0 ? 0 : v * 10) + (*s - '0');
  *after = s;
  return v;
}

// The kernel's list of the calling thread's children ("pid pid ... ", each followed
// by a space), read a piece at a time. False when the list is not offered (no /proc,
// or a kernel without it).
bool each_listed_child(void (*each)(pid_t, void*), void* data) {
  int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  long long pid = -1;  // the number being read, across pieces
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = (pid < 0 ? 0 : pid * 10) + (buf[i] - '0');
      } else {
        if (pid > 0) each(static_cast<pid_t>(pid), data);
        pid = -1;
      }
    }
  }
  ::close(fd);
  return true;
}

// Appends the decimal `v` at `out`; returns the end.
char* put_number(char* out, long long v) {
  char digits[24];
  int k = 0;
  do digits[k++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) > 0);
  while (k > 0) *out++ = digits[--k];
  return out;
}

// The parent pid from /proc/<pid>/stat ("pid (comm) state ppid ..."; comm may hold
// anything, so the last ')' ends it); -1 when unreadable.
long long parent_of(long long pid) {
  char path[48] = "/proc/";
  char* e = put_number(path + 6, pid);
  const char tail[] = "/stat";
  for (std::size_t i = 0; i < sizeof tail; ++i) e[i] = tail[i];
  char buf[512];
  long n = read_small_file(path, buf, sizeof buf);
  if (n <= 0) return -1;
  const char* close_paren = nullptr;
  for (long i = 0; i < n; ++i)
    if (buf[i] == ')') close_paren = buf + i;
  if (!close_paren || close_paren + 4 >= buf + n) return -1;
  const char* after;
  return parse_number(close_paren + 4, buf + n, &after);  // past ") S "
}

// Where the kernel keeps no list of children: every process in /proc whose parent
// is this one. False without /proc (an empty mount point included).
bool each_child_found_in_proc(void (*each)(pid_t, void*), void* data) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
    ::close(dir);
    return false;
  }
  const long long self = ::getpid();
  alignas(8) char buf[4096];
  ssize_t n;
  while ((n = ::getdents64(dir, buf, sizeof buf)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      const char* after;
      long long pid = parse_number(entry->d_name, buf + n, &after);
      if (pid > 0 && *after == '\0' && parent_of(pid) == self) each(static_cast<pid_t>(pid), data);
      at += entry->d_reclen;
    }
  }
  ::close(dir);
  return true;
}

}  // namespace

void kill_child(pid_t pid) {
  if (pid <= 1) return;
  ::kill(pid, SIGKILL);
  if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
}

bool for_each_child(void (*each)(pid_t, void*), void* data) {
  return each_listed_child(each, data) || each_child_found_in_proc(each, data);
}

void keeper_main(const keeper_plan& p) {
  // The end of the server (of the thread that forked the keeper) sends SIGTERM; a
  // server that ended before this took effect has another parent here, and nothing
  // is started.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != p.server) ::_exit(kKeeperAllEnded);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Every signal stays blocked, as the fork left it: the keeper takes those it waits
  // for with sigtimedwait. SIGCHLD ignored would make the ended children vanish unseen.
  default_handled_signals();
  default_action(SIGCHLD);
  set_up_descriptors(p);

  sigset_t wake, child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  sigemptyset(&wake);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT}) sigaddset(&wake, sig);

  pid_t shell = start_shell(p);
  // Of the shell's streams the keeper keeps only the pipe, until all is over: the
  // output's end then tells the server that the command has ended, sooner than the
  // keeper's own exit would.
  ::close(0);
  ::close(2);
  if (shell > 0) {
    bool stopping = false;
    while (!stopping && !shell_ended(shell)) {
      int sig = wait_for(wake, -1);
      stopping = sig == SIGTERM || sig == SIGINT;
    }
    if (stopping) {
      ::kill(-shell, SIGTERM);
      ::kill(-shell, SIGCONT);  // a stopped process takes its SIGTERM only once it runs
      long long until = now_ms() + p.grace_ms;
      for (long long left = p.grace_ms; left > 0 && !shell_ended(shell); left = until - now_ms())
        wait_for(child_ended, left);
    }
    ::kill(-shell, SIGKILL);
    reap(shell);
  }
  bool all_ended = end_all_below(child_ended);
  ::close(1);
  ::_exit(all_ended ? kKeeperAllEnded : kKeeperLeftSome);
}
