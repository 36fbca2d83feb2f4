// The keeper of one command (command.h): the process between the server and the
// command's shell, which ends everything the command started. Used only by
// command.cpp, in the child of its fork.
#pragma once

#include <sys/types.h>

struct keeper_plan {
  const char* command;  // for /bin/sh -c --
  int pipe_read;        // the output pipe's ends, as the server made them
  int pipe_write;
  pid_t server;         // the parent the keeper must still have once it watches it
  long long grace_ms;   // after SIGTERM, the time the shell has before SIGKILL
};

// Runs in the child of a fork of the server, with SIGTERM, SIGINT and SIGCHLD
// blocked, and makes only async-signal-safe calls (the server may have other
// threads, whose locks the fork copied as they were). Starts the shell, waits for
// it to end or for SIGTERM or SIGINT (from the server's stop, or because the server
// has ended), ends all the command started and exits.
[[noreturn]] void run_keeper(const keeper_plan& plan);
