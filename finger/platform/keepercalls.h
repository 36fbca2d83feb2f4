// The system calls of a command's keeper (keeper.cpp), and its start.
//
// On x86-64 the keeper shares the server's memory: it is started with
// clone(CLONE_VM) on a stack of its own, which spares what a fork costs (a copy of the
// server's page tables, and a copy of every page either side writes for as long as
// the command runs). It then still has the server's thread pointer, so it must not
// touch errno or anything else the C library keeps per thread: these calls are made
// without the C library (keepercalls_raw.cpp), and return what the kernel returns,
// the result or -errno. Elsewhere the keeper is a fork of the server, and the same
// calls go through the C library (keepercalls_libc.cpp), with the same results.
// CMake chooses the file.
//
// Every call is async-signal-safe either way: a keeper that is a fork runs in a copy
// of a server with threads, whose locks the fork copied as they were.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace keeper_sys {

// Starts the keeper: keeper_main(plan) in a new process whose parent is the calling
// thread, with every signal blocked (as the caller has them at the call), on the
// stack of `stack_size` bytes at `stack_bottom` where it shares the server's memory.
// Its pid, or -errno. `*handlers_cleared`, written before the keeper starts: its
// signal handlers were put back at their defaults as it was made. `*pidfd`: a
// descriptor that becomes readable when it ends (close-on-exec), or -1.
pid_t start_keeper(int (*keeper_main)(void*), void* plan, void* stack_bottom,
                   std::size_t stack_size, bool* handlers_cleared, int* pidfd);
// True where the keeper shares the server's memory: its stack and plan must then
// stay mapped until it is reaped; else they may go as soon as start_keeper returns.
bool keeper_shares_memory();

// Starts the shell's process: fn(data) in a child of the keeper, on `stack_top`
// where the keeper shares the server's memory (then beside the keeper until its
// exec; else the keeper waits for that). Its pid, or -errno.
pid_t start_shell(int (*fn)(void*), void* data, void* stack_top);
// In the shell's process: /bin/sh with `argv` and `envp`; returns only on failure.
long exec_shell(char* const* argv, char* const* envp);

long open_file(const char* path, int flags);  // the descriptor, or -errno
long close_fd(int fd);
long move_fd(int from, int to);  // `from` onto `to` (not close-on-exec), then `from` closed
long keep_on_exec(int fd);       // clears close-on-exec
bool is_open(int fd);
long close_from(int first);  // every descriptor from `first` up
long read_fd(int fd, void* buf, std::size_t len);
long read_names(int dir, void* buf, std::size_t len);  // getdents64
bool is_proc(int dir);                                 // the descriptor is of a proc file system

pid_t my_pid();
pid_t parent_pid();
long set_death_signal(int sig);  // sent when the parent thread ends
long become_subreaper();
long set_group(pid_t pid, pid_t group);
pid_t group_of(pid_t pid);
long send_signal(pid_t pid, int sig);  // pid < 0: to its process group

// Signal sets, built without the C library's functions.
void empty_set(sigset_t* set);
void add_to_set(sigset_t* set, int sig);

// Every signal that has a handler gets its default action (a handler of the server
// must never run in a keeper that shares its memory).
void defaults_for_handled_signals();
long default_action(int sig);
long unblock_all_signals();
// Waits up to `limit` (nullptr: no limit) for one of the blocked signals `set`; the
// signal, 0 when none came.
int wait_signal(const sigset_t& set, const struct timespec* limit);

// An ended child, left unreaped (WNOWAIT): its pid; 0 for none; -errno (ECHILD: no
// child at all).
pid_t ended_child();
// Reaps `pid` (-1: any child) if it has ended: its pid, 0 when it runs, -errno.
pid_t reap(pid_t pid);

long long now_ms();  // the monotonic clock
[[noreturn]] void exit_now(int status);

}  // namespace keeper_sys
