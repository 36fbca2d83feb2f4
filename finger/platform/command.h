// Running a command line of an information file: through /bin/sh -c, with its
// standard output on a pipe that the server reads without waiting, and with nothing
// it starts left running once its shell has ended.
//
// Each command has a keeper: a small process (no second program: on x86-64 a clone
// of the server that shares its memory, which costs less to start than a fork;
// elsewhere a fork; see keepercalls.h) that starts the shell and stays its parent. The keeper is
// the command's child subreaper, so whatever the command starts stays below it, even a daemon that
// leaves the shell's process group (setsid) or its parent (a double fork). When the shell ends, the
// keeper kills the rest of the shell's process group and every process left below it, reaps them,
// closes its own copy of the pipe's write end (held till then, so that the output's end comes only
// now) and exits. So the command's output ends when its shell ends, and once it has ended nothing
// of the command runs. The keeper also ends the command when the server ends, however it ends. The
// keeper finds what is left below it in /proc; without /proc only the shell's process group is
// ended, and a process that has left it runs on.
//
// The shell gets the pipe as standard output; standard input and standard error
// are the server's unless they are a network socket (the caller's connection under
// inetd) or not open: then /dev/null. It gets no other descriptor, the default
// signal dispositions and mask, and a process group of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The time a command has to end after SIGTERM before what is left gets SIGKILL.
constexpr long long kGraceMs = 3000;

// One command line while it runs. Use it from one thread, the one that lives as
// long as the server: the keeper takes the end of the thread that started it for
// the end of the server.
class command_run {
 public:
  command_run() = default;
  command_run(const command_run&) = delete;
  command_run& operator=(const command_run&) = delete;
  // A command still running is stopped, as by stop(); never waits. A keeper not
  // reaped yet is reaped by a later command_run.
  ~command_run();

  // Starts `command` (once per object). `grace_ms`: see stop(). False, errno set,
  // when the pipe or the keeper cannot be made (nothing runs). A shell that cannot
  // be started gives a command with no output.
  bool start(const char* command, long long grace_ms = kGraceMs);
  // Readable when output is there, or the output has ended. -1 when there is none
  // (not started, or closed once read() has returned 0).
  int output_fd() const { return output_; }
  // Readable once the keeper has exited (after the output's end, as a rule); stays
  // readable. -1 where the kernel offers no such descriptor: then look at ended()
  // every 100 ms or so. Needed only where the output's end cannot be trusted to
  // come (a command that escaped its keeper, say without /proc, holds the pipe).
  int end_fd() const { return end_; }
  // Reads the output that is there now: the byte count; 0 when the output has
  // ended (the keeper has closed the pipe after all the command's processes ended,
  // or the keeper has ended and the pipe is drained); -1 with errno EAGAIN when
  // nothing is there yet, or another errno on failure.
  long read(char* buf, std::size_t cap);
  // True once the command has ended: read() has seen the output's end, or the
  // keeper is reaped. True too when nothing was started. Output still in the pipe
  // can be read after it.
  bool ended();
  // Ends the command now: SIGTERM to its process group, SIGKILL to all it started
  // when the shell has not ended `grace_ms` later (at once once it has). Returns at
  // once; ended() tells when it is all over.
  void stop();

 private:
  pid_t keeper_ = 0;        // the keeper while it is not reaped; 0 before start and after
  void* memory_ = nullptr;  // the keeper's stack and plan (command.cpp), till it is reaped
  std::size_t memory_size_ = 0;
  int output_ = -1;    // the pipe's read end, non-blocking
  int end_ = -1;       // a pidfd of the keeper, or -1
  bool ended_ = true;  // the command has ended (or never started)
  bool stopped_ = false;
};

// Waits until every command whose command_run has gone (stopped, so within its grace)
// has ended, or `deadline` (monotonic ms) has passed; false in that case. The server
// calls it as it ends, so that nothing a command started outlives it.
bool wait_for_commands(long long deadline);
