// Running a command line of an information file with its output on a pipe.
#pragma once

#include <cstddef>
#include <functional>

// Runs `command` through the shell (/bin/sh -c). Each chunk of its standard output
// (at most 32768 bytes) goes to `sink` as soon as it is read, so the command never
// blocks on a full pipe; returns once the output has ended and the command has
// ended. The server's own standard output is never redirected. Standard error is
// left alone unless it is a network socket (the caller's connection under inetd),
// in which case the command gets /dev/null; likewise for standard input. Returns
// false, errno set, when the pipe or the child cannot be made (nothing is run).
//
// The command runs in a process group of its own. At `deadline` (monotonic ms), or
// once a stop signal has arrived, that group is ended: SIGTERM, then SIGKILL when
// it is still there kGraceMs later; the call returns when the command is reaped.
using output_sink = std::function<void(const char* data, std::size_t len)>;
constexpr long long kGraceMs = 3000;
bool run_command(const char* command, const output_sink& sink, long long deadline);
