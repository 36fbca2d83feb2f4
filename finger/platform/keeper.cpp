// The keeper of one command: it starts the shell as the command's child subreaper,
// waits for the shell's end or a stop, then kills the shell's process group and
// every process left below it, reaps them and exits. Only system calls, plain
// arithmetic and memcpy here (all async-signal-safe): this runs in the child of a
// fork of a server with threads, whose locks the fork copied as they were.
#include "platform/keeper.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/poll.h"
#include "platform/socket.h"

extern char** environ;

namespace {

// ---- descriptors

// Standard input or error for the shell: the server's, unless it is not open or is
// a network socket (the caller's connection under inetd, or the listening socket);
// then /dev/null, so that neither the command's errors nor its reads touch a caller.
void shield(int fd, int mode) {
  if (::fcntl(fd, F_GETFD) >= 0 && !is_network_socket(fd)) return;
  int n = ::open("/dev/null", mode);
  if (n >= 0 && n != fd) {
    ::dup2(n, fd);
    ::close(n);
  }
}

// Leaves the keeper with the shell's three streams and nothing else: standard output
// the pipe's write end, and none of the server's descriptors (connections, the
// listening socket, the log), which would otherwise stay open as long as the command.
void set_up_descriptors(const keeper_plan& p) {
  ::close(p.pipe_read);
  if (p.pipe_write != 1) {
    ::dup2(p.pipe_write, 1);  // the copy is not close-on-exec
    ::close(p.pipe_write);
  } else {
    ::fcntl(1, F_SETFD, 0);
  }
  shield(0, O_RDONLY);
  shield(2, O_WRONLY);
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {  // kernels before 5.9
    struct rlimit r;
    rlim_t top = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
    if (top > (1U << 20)) top = 1U << 20;
    for (rlim_t fd = 3; fd < top; ++fd) ::close(static_cast<int>(fd));
  }
}

// ---- the shell

// Starts /bin/sh -c -- command in a process group of its own, with the default
// signal dispositions and mask; the pid, or -1. vfork: the keeper is a copy of the
// whole server, and the shell needs none of it.
pid_t start_shell(const char* command) {
  char sh[] = "sh", c[] = "-c", dashes[] = "--";  // "--": a command beginning with "-" is a command
  char* argv[] = {sh, c, dashes, const_cast<char*>(command), nullptr};
  pid_t pid = ::vfork();
  if (pid == 0) {
    ::setpgid(0, 0);
    reset_signals_for_child();
    ::execve("/bin/sh", argv, environ);
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // done already by the shell; fails harmlessly after its exec
  return pid;
}

// Waits up to `ms` (< 0: no limit) for a signal of `set` (all blocked); the signal,
// or 0 when none came.
int wait_signal(const sigset_t& set, long long ms) {
  struct timespec t;
  struct timespec* limit = nullptr;
  if (ms >= 0) {
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    limit = &t;
  }
  int sig = ::sigtimedwait(&set, nullptr, limit);
  return sig < 0 ? 0 : sig;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
  }
}

// True once the shell has ended. It is left unreaped, so that its process group's
// number cannot pass to another process before the group is killed. Orphans of the
// command that have ended meanwhile are reaped.
bool shell_ended(pid_t shell) {
  for (;;) {
    siginfo_t si;
    si.si_pid = 0;
    if (::waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    if (si.si_pid == 0) return false;
    if (si.si_pid == shell) return true;
    reap(si.si_pid);
  }
}

// ---- the processes left below the keeper

// SIGKILL to a child of the keeper and to its process group when it leads one. The
// child is not reaped yet, so both numbers are still its own; a group led by it
// holds only its descendants (a setsid daemon's), killed here at once.
void kill_child(pid_t pid) {
  if (pid <= 1) return;
  ::kill(pid, SIGKILL);
  if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
}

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

// The kernel's list of the keeper's children ("pid pid ... ", each followed by a
// space); every one whole in the first 4 KiB is killed (the rest in the next round).
// False when the list is not offered (no /proc, or a kernel without it).
bool kill_listed_children() {
  char buf[4096];
  long n = read_small_file("/proc/thread-self/children", buf, sizeof buf);
  if (n < 0) return false;
  const char* end = buf + n;
  for (const char* s = buf; s < end;) {
    const char* after;
    long long pid = parse_number(s, end, &after);
    if (pid < 0 || after == end) break;  // a number cut at the end of the buffer waits
    kill_child(static_cast<pid_t>(pid));
    s = after + 1;
  }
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
// is the keeper is killed. False without /proc (an empty mount point included).
bool kill_children_found_in_proc() {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
    ::close(dir);
    return false;
  }
  const long long self = ::getpid();
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
      uint16_t reclen;
      std::memcpy(&reclen, buf + at + 16, sizeof reclen);
      const char* name = buf + at + 19;
      const char* after;
      long long pid = parse_number(name, buf + n, &after);
      if (pid > 0 && *after == '\0' && parent_of(pid) == self) kill_child(static_cast<pid_t>(pid));
      at += reclen;
    }
  }
  ::close(dir);
  return true;
}

// Reaps every child that has ended; false once no child is left.
bool reap_ended(bool* reaped_any) {
  for (;;) {
    pid_t r = ::waitpid(-1, nullptr, WNOHANG);
    if (r > 0) {
      *reaped_any = true;
    } else if (r == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;  // ECHILD
    }
  }
}

// Kills and reaps every process left below the keeper: its children first, then
// the children of those, which come up to the keeper as their parents die. As a
// rule there is none, and no list is read. Without /proc only what has ended is
// reaped; the rest goes on, up to the keeper's own reaper once the keeper exits.
void end_all_below(const sigset_t& child_ended) {
  bool reaped = false;
  while (reap_ended(&reaped)) {
    if (!kill_listed_children() && !kill_children_found_in_proc()) return;
    reaped = false;
    if (reap_ended(&reaped) && !reaped) wait_signal(child_ended, 10);  // they take a moment to die
  }
}

}  // namespace

void run_keeper(const keeper_plan& p) {
  // The end of the server (of the thread that forked) sends SIGTERM; a server that
  // ended before this took effect has another parent here, and nothing is started.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != p.server) ::_exit(0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGCHLD, SIG_DFL);  // ignored, the ended children would vanish unseen
  set_up_descriptors(p);

  sigset_t wake, child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  wake = child_ended;
  sigaddset(&wake, SIGTERM);
  sigaddset(&wake, SIGINT);

  pid_t shell = start_shell(p.command);
  // Of the shell's streams the keeper keeps only the pipe, until all is over: the
  // output's end then tells the server that the command has ended, sooner than the
  // keeper's own exit would (which first unmaps its copy of the server).
  ::close(0);
  ::close(2);
  if (shell > 0) {
    bool stopping = false;
    while (!stopping && !shell_ended(shell)) {
      int sig = wait_signal(wake, -1);
      stopping = sig == SIGTERM || sig == SIGINT;
    }
    if (stopping) {
      ::kill(-shell, SIGTERM);
      ::kill(-shell, SIGCONT);  // a stopped process takes its SIGTERM only once it runs
      long long until = monotonic_ms() + p.grace_ms;
      for (long long left = p.grace_ms; left > 0 && !shell_ended(shell); left = until - monotonic_ms())
        wait_signal(child_ended, left);
    }
    ::kill(-shell, SIGKILL);
    reap(shell);
  }
  end_all_below(child_ended);
  ::close(1);
  ::_exit(0);
}
