// Running a built program as a child process: arguments, standard input, working
// directory and environment in; standard output, standard error and status out.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  std::string input;                 // written to the child's standard input, then closed
  std::string cwd;                   // working directory; empty = the test's own
  std::vector<std::string> setenv;   // "NAME=value" entries added or replaced
  std::vector<std::string> unsetenv; // names removed from the environment
  std::vector<std::string> prefix;   // run as prefix... program args... (e.g. faketime)
  int timeout_seconds = 60;          // the child is killed after this long
};

struct RunResult {
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
  int status = -1;      // exit status 0..255, or -1 when the child did not exit
  int signal = 0;       // the signal that ended the child, or 0
  bool timed_out = false;
};

// Runs `program` with `args` (argv[0] is `program`). Throws std::runtime_error
// only when the child cannot be started at all.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs `program` with `args` (argv[0] is `program`) in `cwd`, its standard output and
// standard error both on a pseudo-terminal in raw mode (line ends pass unchanged),
// with LANG set to `lang` and LC_ALL and LC_CTYPE removed. Returns everything the
// terminal received, or "openpty failed".
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const char* lang);

// True when `name` is found on PATH (for tests that need an optional tool).
bool have_command(const std::string& name);
