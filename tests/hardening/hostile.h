// What a hostile caller does to a finger server, and the checks made after it: the
// information files both servers answer from, the raw socket moves (reset, silence,
// a window that never opens), tapperdi on an inherited connection, and the query log
// test that no caller has forged or broken a line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/fingerclient.h"
#include "support/tempdir.h"

// The .USR files of the hostile-caller tests.
constexpr const char* kBobReply = "Login: bob\nPlan: none\n";
constexpr const char* kSystemReply = "Nobody is on line.\n";
constexpr const char* kUnknownReply = "No such user.\n";
// big.USR runs a command that writes 8 MiB: more than the system's socket buffers
// hold (4 MiB to send, the caller's small window), so a caller that never reads
// really blocks the server's send.
constexpr int kBigReplyBytes = 8 << 20;
void write_info_files(const TempDir& dir);

// tapperd in `dir` with the info files written and its query log at query.log.
class LoggingTapperd {
 public:
  explicit LoggingTapperd(const TempDir& dir);
  FingerServer& operator*() { return server_; }
  FingerServer* operator->() { return &server_; }
  bool started() const { return started_; }

 private:
  FingerServer server_;
  bool started_;
};

// Connects to loopback `port` with a receive buffer of `rcvbuf` bytes (0: the
// system's); -1 on failure.
int connect_small_window(int port, int rcvbuf);
// Closes `fd` with a reset (SO_LINGER on, 0 seconds) instead of a FIN.
void close_with_reset(int fd);
// `n` pseudo-random bytes without a line feed, the same on every run.
std::string garbage_without_line_end(std::size_t n);

// Every line of `log` is a query line ("Www Mmm dd hh:mm:ss yyyy host (address) name"
// with no control byte in host or name) or an "  Executing: ..." line. Returns the
// first line that is neither, or an empty string when all are well formed.
std::string forged_log_line(const std::string& log);

// tapperdi on the accepted end of a loopback connection, as inetd hands it over:
// the connection is descriptor 0, standard output and error go to files.
class InheritedConnection {
 public:
  InheritedConnection(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);
  ~InheritedConnection();  // kills and reaps tapperdi if it is still there
  InheritedConnection(const InheritedConnection&) = delete;
  InheritedConnection& operator=(const InheritedConnection&) = delete;

  bool started() const { return pid_ > 0 && caller_ >= 0; }
  int caller() const { return caller_; }  // the caller's end of the connection
  void close_caller();                    // closes it normally (FIN), once
  void reset_caller();                    // closes it with a reset, once
  // Waits up to `seconds` for tapperdi to end. True when it ended; then status()
  // is its exit status (-1 when a signal ended it) and signal() that signal.
  bool wait_exit(int seconds);
  int status() const { return status_; }
  int signal() const { return signal_; }
  std::string err() const;  // what tapperdi wrote to standard error

 private:
  pid_t pid_ = -1;
  int caller_ = -1;
  int status_ = -1;
  int signal_ = 0;
  std::string err_path_;
};
