// The keeper of one command: it starts the shell as the command's child subreaper,
// waits for the shell's end or a stop, then kills the shell's process group and
// every process left below it, reaps them and exits. It makes only the calls of
// keepercalls.h, plain arithmetic and its own loops: it may share the server's
// memory and thread pointer (no errno, nothing of the C library's), or be a fork of a
// server with threads, whose locks the fork copied as they were. Built without the
// sanitizers, whose hooks keep state per thread.
#include "platform/keeper.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/keepercalls.h"

namespace {

using namespace keeper_sys;

// ---- descriptors

// Standard input or error for the shell when the server's is not to be handed on
// (a network socket: the caller's connection under inetd, or the listening socket;
// or not open): /dev/null, so that neither the command's errors nor its reads touch
// a caller.
void shield(int fd, int mode) {
  long n = open_file("/dev/null", mode);
  if (n >= 0 && n != fd) move_fd(static_cast<int>(n), fd);
  if (n == fd) keep_on_exec(fd);
}

// Leaves the keeper with the shell's three streams and nothing else: standard output
// the pipe's write end, and none of the server's descriptors (connections, the
// listening socket, the log), which would otherwise stay open as long as the command.
void set_up_descriptors(const keeper_plan& p) {
  close_fd(p.pipe_read);
  if (p.pipe_write != 1)
    move_fd(p.pipe_write, 1);
  else
    keep_on_exec(1);
  if (p.shield_input) {
    close_fd(0);
    shield(0, O_RDONLY);
  }
  if (p.shield_error) {
    close_fd(2);
    shield(2, O_WRONLY);
  }
  close_from(3);
}

// ---- waiting

// Waits up to `ms` (< 0: no limit) for one of the blocked signals `set`; the signal,
// or 0 when none came.
int wait_for(const sigset_t& set, long long ms) {
  if (ms < 0) return wait_signal(set, nullptr);
  struct timespec limit;
  limit.tv_sec = static_cast<time_t>(ms / 1000);
  limit.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return wait_signal(set, &limit);
}

// ---- the shell

// In the shell's process, before its exec: a process group of its own, and the
// signal dispositions the server changed and its mask back at their defaults.
int shell_main(void* plan) {
  const keeper_plan& p = *static_cast<const keeper_plan*>(plan);
  set_group(0, 0);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE}) default_action(sig);
  unblock_all_signals();
  exec_shell(p.argv, p.envp);
  return 127;
}

// Starts /bin/sh -c -- command in a process group of its own; the pid, or < 0.
pid_t start_the_shell(const keeper_plan& p) {
  pid_t pid = start_shell(shell_main, const_cast<keeper_plan*>(&p), p.shell_stack);
  if (pid > 0) set_group(pid, pid);  // done already by the shell; fails harmlessly after its exec
  return pid;
}

// True once the shell has ended. It is left unreaped, so that its process group's
// number cannot pass to another process before the group is killed. Orphans of the
// command that have ended meanwhile are reaped.
bool shell_ended(pid_t shell) {
  for (;;) {
    pid_t ended = ended_child();
    if (ended < 0) return true;  // no child at all
    if (ended == 0) return false;
    if (ended == shell) return true;
    reap(ended);
  }
}

// ---- the processes left below the keeper

// SIGKILL to a child of the keeper and to its process group when it leads one. The
// child is not reaped yet, so both numbers are still its own; a group led by it
// holds only its descendants (a setsid daemon's), killed here at once.
void kill_child(pid_t pid) {
  if (pid <= 1) return;
  send_signal(pid, SIGKILL);
  if (group_of(pid) == pid) send_signal(-pid, SIGKILL);
}

// Reads what fits of `path` into buf; the byte count, or -1 when it cannot be opened.
long read_small_file(const char* path, char* buf, std::size_t cap) {
  long fd = open_file(path, O_RDONLY);
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got < cap) {
    long n = read_fd(static_cast<int>(fd), buf + got, cap - got);
    if (n == -EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close_fd(static_cast<int>(fd));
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
  long dir = open_file("/proc", O_RDONLY | O_DIRECTORY);
  if (dir < 0) return false;
  if (!is_proc(static_cast<int>(dir))) {
    close_fd(static_cast<int>(dir));
    return false;
  }
  const long long self = my_pid();
  alignas(8) char buf[4096];
  for (;;) {
    long n = read_names(static_cast<int>(dir), buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
      uint16_t reclen = static_cast<uint16_t>(static_cast<unsigned char>(buf[at + 16]) |
                                              static_cast<unsigned char>(buf[at + 17]) << 8);
      const char* name = buf + at + 19;
      const char* after;
      long long pid = parse_number(name, buf + n, &after);
      if (pid > 0 && *after == '\0' && parent_of(pid) == self) kill_child(static_cast<pid_t>(pid));
      at += reclen;
    }
  }
  close_fd(static_cast<int>(dir));
  return true;
}

// Reaps every child that has ended; false once no child is left.
bool reap_ended(bool* reaped_any) {
  for (;;) {
    pid_t r = reap(-1);
    if (r > 0)
      *reaped_any = true;
    else
      return r == 0;  // 0: some still run; -ECHILD: none is left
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
    if (reap_ended(&reaped) && !reaped) wait_for(child_ended, 10);  // they take a moment to die
  }
}

}  // namespace

int keeper_main(void* plan) {
  const keeper_plan& p = *static_cast<const keeper_plan*>(plan);
  // The end of the server (of the thread that started the keeper) sends SIGTERM; a
  // server that ended before this took effect has another parent here, and nothing
  // is started.
  set_death_signal(SIGTERM);
  if (parent_pid() != p.server) exit_now(0);
  become_subreaper();
  // No handler of the server may ever run here; SIGCHLD ignored would make the ended
  // children vanish unseen. Every signal stays blocked: the keeper takes those it
  // waits for with wait_signal.
  if (!p.handlers_cleared) defaults_for_handled_signals();
  default_action(SIGCHLD);
  set_up_descriptors(p);

  sigset_t wake, child_ended;
  empty_set(&child_ended);
  add_to_set(&child_ended, SIGCHLD);
  empty_set(&wake);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT}) add_to_set(&wake, sig);

  pid_t shell = start_the_shell(p);
  // Of the shell's streams the keeper keeps only the pipe, until all is over: the
  // output's end then tells the server that the command has ended, sooner than the
  // keeper's own exit would.
  close_fd(0);
  close_fd(2);
  if (shell > 0) {
    bool stopping = false;
    while (!stopping && !shell_ended(shell)) {
      int sig = wait_for(wake, -1);
      stopping = sig == SIGTERM || sig == SIGINT;
    }
    if (stopping) {
      send_signal(-shell, SIGTERM);
      send_signal(-shell, SIGCONT);  // a stopped process takes its SIGTERM only once it runs
      long long until = now_ms() + p.grace_ms;
      for (long long left = p.grace_ms; left > 0 && !shell_ended(shell); left = until - now_ms())
        wait_for(child_ended, left);
    }
    send_signal(-shell, SIGKILL);
    reap(shell);
  }
  end_all_below(child_ended);
  close_fd(1);
  exit_now(0);
}
