// The keeper of one command (command.h): the process between the server and the
// command's shell, which ends everything the command started. Used only by
// command.cpp, which lays out its plan and starts it (keepercalls.h).
#pragma once

#include <sys/types.h>

struct keeper_plan {
  char* const* argv;  // /bin/sh -c -- command
  char* const* envp;  // the server's environment as it was at the start
  int pipe_read;      // the output pipe's ends, as the server made them
  int pipe_write;
  bool shield_input;      // standard input is a network socket or not open: /dev/null
  bool shield_error;      // the same for standard error
  pid_t server;           // the parent the keeper must still have once it watches it
  long long grace_ms;     // after SIGTERM, the time the shell has before SIGKILL
  void* shell_stack;      // the end of the stack the shell's process starts on
  bool handlers_cleared;  // its signal handlers were put back at their defaults as it was made
};

// The keeper, started with every signal blocked, with `plan` a keeper_plan that
// stays in place until it has exited. Starts the shell, waits for it to end or for
// SIGTERM or SIGINT (from the server's stop, or because the server has ended), ends
// all the command started and exits; it never returns. It makes only the calls of
// keepercalls.h.
int keeper_main(void* plan);
