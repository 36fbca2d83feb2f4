// The keeper of one command (command.h): a fork of the server between it and the
// command's shell, which ends everything the command started. Used only by
// command.cpp, which fills its plan and forks it.
#pragma once

#include <sys/types.h>

// All the keeper needs, made by the server before the fork: after it, the keeper
// calls only the C library's async-signal-safe functions (the server has threads,
// whose locks the fork copied as they were), so it allocates nothing.
struct keeper_plan {
  const char* const* argv;  // /bin/sh -c -- command
  char* const* envp;        // the server's environment as it was at the fork
  int pipe_read;            // the output pipe's ends, as the server made them
  int pipe_write;
  bool shield_input;    // standard input is a network socket or not open: /dev/null
  bool shield_error;    // the same for standard error
  int descriptors_top;  // the descriptor limit, for kernels that cannot close a range
  pid_t server;         // the parent the keeper must still have once it watches it
  long long grace_ms;   // after SIGTERM, the time the shell has before SIGKILL
};

// Exit statuses of the keeper: everything below it ended and reaped, or some of it
// left running (without /proc, what left the shell's process group), which then
// comes up to the server (command.h).
constexpr int kKeeperAllEnded = 0;
constexpr int kKeeperLeftSome = 1;

// The keeper, in the child of the fork, with every signal blocked: starts the shell
// as the command's child subreaper, waits for the shell to end or for SIGTERM or
// SIGINT (from the server's stop, or because the server has ended), ends all the
// command started and exits.
[[noreturn]] void keeper_main(const keeper_plan& plan);

// SIGKILL to `pid`, a child of the caller not reaped yet (so both numbers are still
// its own), and to the process group it leads, if it leads one. Async-signal-safe.
void kill_child(pid_t pid);
// Calls `each(pid, data)` for every child of the calling thread, found in /proc: in
// the thread's list of children where the kernel keeps one, else (every child of the
// process) by the parent that /proc/PID/stat names. False without /proc. A child
// that comes or goes meanwhile may be missed: call it again. Async-signal-safe.
bool for_each_child(void (*each)(pid_t pid, void* data), void* data);
