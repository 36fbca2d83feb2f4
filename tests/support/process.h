// Child processes of the tests. One type, Child, starts a program with its argv,
// environment, working directory, descriptor limit and, for each descriptor number,
// what it is: /dev/null, a pipe to the test, a file, a descriptor of the test (a
// socket, say) or a pseudo-terminal. It waits with a deadline, captures what the
// child writes to its pipes and terminal, and never leaves the child running. The
// runners the tests use are thin functions on it: run_program, run_on_terminal and
// Daemon here, the finger runners in fingerclient.h.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What one descriptor of a child is.
struct Descriptor {
  enum class Kind { null, pipe, file, append, inherit, terminal, merged };
  Kind kind = Kind::null;
  std::string path;  // file, append: the file (made when missing)
  int fd = -1;       // inherit: the test's descriptor, given as it is

  static Descriptor null() { return {}; }
  static Descriptor pipe() { return {Kind::pipe, "", -1}; }
  static Descriptor file(std::string p) { return {Kind::file, std::move(p), -1}; }  // truncated
  static Descriptor append(std::string p) { return {Kind::append, std::move(p), -1}; }
  static Descriptor inherit(int test_fd) { return {Kind::inherit, "", test_fd}; }
  // The child's controlling-terminal-less pseudo-terminal in raw mode (line ends pass
  // unchanged); every descriptor given as terminal() is the same terminal.
  static Descriptor terminal() { return {Kind::terminal, "", -1}; }
  // One pipe to the test shared by every descriptor given as merged(), so that what
  // the child writes to them arrives in the order written.
  static Descriptor merged() { return {Kind::merged, "", -1}; }
};

struct ChildOptions {
  std::vector<std::string> argv;      // argv[0]: the program, looked up on PATH without a '/'
  std::string cwd;                    // working directory; empty = the test's own
  std::vector<std::string> setenv;    // "NAME=value" entries added or replaced
  std::vector<std::string> unsetenv;  // names removed from the environment
  // The child's descriptors by number; 0, 1 and 2 are /dev/null unless given, and
  // every other descriptor of the test is closed in the child.
  std::map<int, Descriptor> descriptors;
  int max_files = 0;  // RLIMIT_NOFILE of the child when > 0
};

class Child {
 public:
  // Starts the child, with every signal unblocked and SIGPIPE, SIGINT, SIGQUIT,
  // SIGTERM and SIGHUP at their defaults. Throws std::runtime_error when it cannot
  // be started (a file that cannot be opened, no fork); a program that cannot be
  // run ends with 127, a working directory that cannot be entered with 126.
  explicit Child(const ChildOptions& options);
  ~Child();  // kills (SIGKILL) and reaps a child still running; closes the test's ends
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The test's end of the pipe or terminal given as the child's descriptor `n`; -1
  // for any other kind, or once closed.
  int end(int n) const;
  void close_end(int n);

  // Writes `input` to the pipe at descriptor 0 (then closes it), or types it on the
  // terminal when descriptor 0 is the terminal the child writes to, and reads every
  // pipe and the terminal the child writes to, until all are closed or
  // `timeout_seconds` have passed; then the child is killed. False when the time ran
  // out.
  bool communicate(const std::string& input, int timeout_seconds);
  // Everything read so far from the pipe or terminal at descriptor `n`.
  const std::string& output(int n) const;
  // Reads what the child writes to the pipe or terminal at descriptor `n` until
  // `text` is part of output(n), for a test that must act at a given moment of the
  // child's run (once its banner is out, say). False when `timeout_seconds` passed
  // or the child closed it first.
  bool read_until(int n, const std::string& text, int timeout_seconds);

  // True while the child has not ended (it is reaped once it has).
  bool running();
  // Waits up to `timeout_seconds` for the child to end; true when it has.
  bool wait(int timeout_seconds);
  // Sends `signal` and reaps: SIGKILL at once; any other signal is followed by
  // SIGKILL when the child has not ended within `grace_seconds`. Safe to call twice.
  void stop(int signal, int grace_seconds = 5);

  int status() const { return status_; }  // exit status 0..255, or -1 when it did not exit
  int signal() const { return signal_; }  // the signal that ended the child, or 0

 private:
  void reaped(int wstatus);
  pid_t pid_ = -1;
  int status_ = -1;
  int signal_ = 0;
  std::map<int, int> ends_;              // child descriptor -> test's end
  std::map<int, std::string> captured_;  // test's end -> what was read from it
};

// ---- runners

struct RunOptions {
  std::string input;                  // written to the child's standard input, then closed
  std::string cwd;                    // working directory; empty = the test's own
  std::vector<std::string> setenv;    // "NAME=value" entries added or replaced
  std::vector<std::string> unsetenv;  // names removed from the environment
  std::vector<std::string> prefix;    // run as prefix... program args... (e.g. faketime)
  int timeout_seconds = 60;           // the child is killed after this long
};

struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status 0..255, or -1 when the child did not exit
  int signal = 0;   // the signal that ended the child, or 0
  bool timed_out = false;
};

// Runs `program` with `args` (argv[0] is `program`), its three standard streams on
// pipes. Throws std::runtime_error only when the child cannot be started at all.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs `program` with `args` (argv[0] is `program`), its standard output and standard
// error on one stream, so that `out` holds both in the order written (`err` stays
// empty): one pipe, or with `terminal` one pseudo-terminal in raw mode (line ends
// pass unchanged), which is its standard input too, `options.input` typed on it.
// `options.prefix` is not used. Throws std::runtime_error when the child cannot be
// started (no pseudo-terminal, say).
RunResult run_merged(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options, bool terminal);

// Runs `program` with `args` (argv[0] is `program`) in `cwd`, its standard output and
// standard error both on a pseudo-terminal in raw mode (line ends pass unchanged),
// with LANG set to `lang` (removed when nullptr) and LC_ALL and LC_CTYPE removed.
// Returns everything the terminal received, or "openpty failed".
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const char* lang);

// The files process `pid` has open: what each of its /proc/PID/fd entries leads to
// (an unnamed or removed file shows " (deleted)" at the end).
std::vector<std::string> open_files(pid_t pid);

// Stops process `pid` (SIGSTOP) and waits until it is stopped; false when it ended
// or did not stop within a few seconds.
bool stop_process(pid_t pid);

// True when `name` is found on PATH (for tests that need an optional tool).
bool have_command(const std::string& name);

// A long-running child (inetd, systemd-socket-activate) running `argv` with its
// standard input on /dev/null and its standard output and error appended to
// `output_file`. The destructor stops it: SIGTERM, then SIGKILL if it has not ended
// within a few seconds, and reaps it; so a failing test leaves nothing running.
class Daemon {
 public:
  Daemon(const std::vector<std::string>& argv, const std::string& output_file,
         const std::vector<std::string>& setenv = {});
  ~Daemon() { stop(); }
  pid_t pid() const { return child_.pid(); }
  bool running() { return child_.running(); }
  void stop();  // SIGTERM and reap; escalates to SIGKILL. Safe to call twice.

 private:
  Child child_;
};

// A fork of the test process that runs `body` (a server played in process, a change
// that cannot be taken back: a limit, a mount namespace) and sends the text it returns
// back; then it waits, so that the test can look at it, until the object goes, which
// kills (SIGKILL) and reaps it. `body` must make no GoogleTest assertion (they would
// be the child's).
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<std::string()>& body);
  ~ForkedChild() { kill(); }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  pid_t pid() const { return pid_; }
  const std::string& said() const { return said_; }  // what `body` returned
  void kill();                                       // SIGKILL and reap; safe to call twice

 private:
  pid_t pid_ = -1;
  std::string said_;
};

// ---- what is left of a test's processes, as /proc shows it

// The running processes whose environment holds `entry` ("NAME=value", whole): a
// test puts a marker of its own into the environment of what it starts, and finds
// with this whatever of it is still there. A zombie shows no environment and is not
// listed (it has ended; only its parent's reap is missing).
std::vector<pid_t> processes_with_environment(const std::string& entry);
// Waits up to `timeout_ms` until no process holds `entry`; true when none does.
bool processes_with_environment_gone(const std::string& entry, int timeout_ms);
// The children of `pid`'s main thread (zombies included); empty without /proc.
std::vector<pid_t> children_of(pid_t pid);
// The state letter /proc gives `pid` ('R', 'S', 'Z' for a zombie, ...); 0 when it
// is not listed (it has ended and been reaped).
char process_state(pid_t pid);
