// Running a command line of an information file: through /bin/sh -c, with its
// standard output on a pipe that the server reads without waiting, and with nothing
// it starts left running once its shell has ended.
//
// Each command has a keeper: a fork of the server (no second program) that starts the
// shell and stays its parent. The keeper is the command's child subreaper, so whatever
// the command starts stays below it, even a daemon that leaves the shell's process
// group (setsid) or its parent (a double fork). When the shell ends, the keeper kills
// the rest of the shell's process group and every process left below it, reaps them,
// closes its own copy of the pipe's write end (held till then, so that the output's
// end comes only now) and exits. So the command's output ends when its shell ends, and
// once it has ended nothing of the command runs. The keeper also ends the command when
// the server ends, however it ends.
//
// A command may end its keeper itself (kill -KILL $PPID). What it runs then comes up to
// the server, which is itself a child subreaper (become_commands_reaper): the command
// ends there and then, the command's processes are ended (SIGKILL to each and to the
// process group it leads) and reaped as they come up (end_strays), and the server's
// end waits until none is left.
//
// The keeper and the server find what is left below them in /proc. Without /proc
// (not mounted, or not a proc file system) only the shell's process group is ended:
// a process that has left it (setsid, setpgid) runs on, up to the server, which reaps
// it once it ends but cannot end it; it runs on past the server's end. The processes
// of a command that killed its keeper, which the server would end, run on the same
// way.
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
// How often to call end_strays() while strays_being_ended().
constexpr long long kStrayLookMs = 10;

// Makes this process the reaper of whatever its commands leave behind (a child
// subreaper, with SIGCHLD at its default action), and has its normal end (exit, or a
// return from main) wait, as wait_for_commands() does, until nothing of any command
// is left. Call it once at start, before the first command.
void become_commands_reaper();

// One command line while it runs. Use it from one thread, the one that lives as
// long as the server: the keeper takes the end of the thread that started it for
// the end of the server.
class command_run {
 public:
  command_run() = default;
  command_run(const command_run&) = delete;
  command_run& operator=(const command_run&) = delete;
  // A command still running is stopped, as by stop(); never waits. A keeper not
  // reaped yet is reaped by end_strays() or a later command_run.
  ~command_run();

  // Starts `command` (once per object). `grace_ms`: see stop(). False, errno set,
  // when the pipe or the keeper cannot be made (nothing runs). A shell that cannot
  // be started gives a command with no output.
  bool start(const char* command, long long grace_ms = kGraceMs);
  // Readable when output is there, or the output has ended. -1 when there is none
  // (not started, or closed once read() has returned 0).
  int output_fd() const { return output_; }
  // Readable once the keeper has exited (after the output's end, as a rule); stays
  // readable. -1 where the kernel offers no such descriptor (before Linux 5.3): then
  // look at ended() every 100 ms or so. Needed only where the output's end cannot be
  // trusted to come (a command that escaped its keeper holds the pipe).
  int end_fd() const { return end_; }
  // Reads the output that is there now: the byte count; 0 when the output has
  // ended (the keeper has closed the pipe after all the command's processes ended,
  // or the keeper has ended and the pipe is drained); -1 with errno EAGAIN when
  // nothing is there yet, or another errno on failure.
  long read(char* buf, std::size_t cap);
  // True once the command has ended: read() has seen the output's end, or the
  // keeper is reaped. True too when nothing was started. Output still in the pipe
  // can be read after it. A keeper found killed has its command's processes ended
  // here (end_strays).
  bool ended();
  // Ends the command now: SIGTERM to its process group, SIGKILL to all it started
  // when the shell has not ended `grace_ms` later (at once once it has). Returns at
  // once; ended() tells when it is all over.
  void stop();

 private:
  pid_t keeper_ = 0;   // the keeper while it is not reaped; 0 before start and after
  int output_ = -1;    // the pipe's read end, non-blocking
  int end_ = -1;       // a pidfd of the keeper, or -1
  bool ended_ = true;  // the command has ended (or never started)
  bool stopped_ = false;
};

// Ends, without waiting, what is left of commands: reaps the keepers of gone
// command_runs that have ended, and ends and reaps what has come up to this process
// (the processes of a command whose keeper was killed). Never touches a keeper that a
// command_run still has. Costs nothing while there is nothing to end; the server
// calls it as it turns.
void end_strays();
// True while end_strays() has work left: a stray not reaped yet, or a keeper of a gone
// command_run still in its grace. Call end_strays() again kStrayLookMs later.
bool strays_being_ended();

// Waits until every command whose command_run has gone (stopped, so within its grace)
// has ended and every stray is ended and reaped, or `deadline` (monotonic ms) has
// passed; false in that case. The server calls it as it ends, so that nothing a
// command started outlives it.
bool wait_for_commands(long long deadline);
