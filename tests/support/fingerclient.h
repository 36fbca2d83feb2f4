// Loopback finger tests: a client that sends one query (whole, in pieces,
// half-closed) and reads the whole reply, and the runners of the two servers, each a
// Child with its descriptors set as the case needs: tapperd on a free port
// (FingerServer), tapperdi on one connection as inetd hands it over (inetd_exchange,
// InheritedConnection), on one end of a socket pair (run_on_socket_pair), and under
// a private inetd (start_private_inetd).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/process.h"

struct QueryOptions {
  std::vector<std::string> pieces;  // when given, sent one after another instead of the query
  int pause_ms = 0;                 // pause between pieces
  bool half_close = false;          // shut down the sending side after the query
  Family family = Family::v4;       // the loopback address connected to
  int timeout_seconds = 60;         // give up reading after this long
};

// The server a test runs: the program the environment variable `variable` names
// (ORVEX_TAPPERD_UNDER_TEST, ORVEX_TAPPERDI_UNDER_TEST: an earlier build, to show
// that a case fails there), else `built`, the one built beside the tests.
std::string server_under_test(const char* variable, const char* built);

// Sends `query` (or the pieces) on `fd` as `o` says.
void send_query(int fd, const std::string& query, const QueryOptions& o);
// Connects, sends `query` (or the pieces), reads the reply, closes.
std::string finger_query(int port, const std::string& query, const QueryOptions& options = {});

// A server process (tapperd) started as `program -s PORT args...` in `cwd`, with its
// standard output and standard error captured. Killed and reaped on destruction.
class FingerServer {
 public:
  FingerServer(std::string program, std::vector<std::string> args, std::string cwd);
  ~FingerServer();
  FingerServer(const FingerServer&) = delete;
  FingerServer& operator=(const FingerServer&) = delete;

  // The descriptors the process may open (its RLIMIT_NOFILE, soft and hard), from the
  // next start on; 0: the test's own.
  void limit_files(int n) { max_files_ = n; }
  // Starts on a free port (or `port` when not 0) and waits until the port listens.
  // False when the program ended or did not listen within 10 seconds.
  bool start(int port = 0);
  // Starts without "-s" (the program's default port) and waits until `port` listens.
  bool start_default(int port);
  int port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // Waits for the process to end: its exit status, or -1 when it did not end in time.
  int wait_exit(int timeout_seconds);
  bool running() { return child_ && child_->running(); }
  // Kills (SIGKILL) and reaps the process if it is still there.
  void stop();
  std::string out() const;  // what the process wrote to standard output so far
  std::string err() const;  // ... and to standard error

 private:
  bool spawn(int port, bool with_port_option);
  bool wait_listening();
  std::string program_;
  std::vector<std::string> args_;
  std::string cwd_;
  std::string scratch_;  // a private directory for the two output files
  std::unique_ptr<Child> child_;
  int port_ = 0;
  int max_files_ = 0;
};

// tapperdi on one connection, as inetd starts it.
struct InetdOptions {
  int descriptor = 0;              // the connection's descriptor number in tapperdi
  bool streams_on_socket = false;  // standard output and error are the connection too
  std::string cwd;                 // working directory; empty = the test's own
  QueryOptions query;              // how the query is sent (and over which family)
};
struct InetdResult {
  std::string reply;  // what the caller received
  std::string out;    // tapperdi's standard output (unless on the socket)
  std::string err;    // tapperdi's standard error (unless on the socket)
  int status = -1;    // exit status, -1 when it did not exit
  int signal = 0;
};
InetdResult inetd_exchange(const std::string& program, const std::vector<std::string>& args,
                           const std::string& query, const InetdOptions& options = {});

// tapperdi with one end of a socket pair (no IP address at all) as descriptor 0 and
// at most `max_files` descriptors; the reply, standard error and status.
InetdResult run_on_socket_pair(const std::string& program, const std::vector<std::string>& args,
                               const std::string& query, const std::string& cwd, int max_files);

// tapperdi on the accepted end of a loopback connection, as inetd hands it over:
// the connection is descriptor 0, standard output goes to /dev/null and standard
// error to `cwd`/tapperdi.err. The caller's end has a 4096-byte receive window.
class InheritedConnection {
 public:
  InheritedConnection(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);
  ~InheritedConnection();  // kills and reaps tapperdi if it is still there
  InheritedConnection(const InheritedConnection&) = delete;
  InheritedConnection& operator=(const InheritedConnection&) = delete;

  bool started() const { return child_ && caller_ >= 0; }
  int caller() const { return caller_; }  // the caller's end of the connection
  void close_caller();                    // closes it normally (FIN), once
  void reset_caller();                    // closes it with a reset, once
  // Waits up to `seconds` for tapperdi to end. True when it ended; then status()
  // is its exit status (-1 when a signal ended it) and signal() that signal.
  bool wait_exit(int seconds) { return !child_ || child_->wait(seconds); }
  int status() const { return child_ ? child_->status() : -1; }
  int signal() const { return child_ ? child_->signal() : 0; }
  std::string err() const;  // what tapperdi wrote to standard error

 private:
  std::unique_ptr<Child> child_;
  int caller_ = -1;
  std::string err_path_;
};

// inetd (at `inetd`) in the foreground with one service line for `program args...`
// on a free IPv4 loopback port, its rate limits lifted (-R, nowait.N), its
// configuration and output in `dir`. Returns the running inetd and sets `port`, or
// nullptr when it does not listen.
std::unique_ptr<Daemon> start_private_inetd(const std::string& inetd, const std::string& dir,
                                            const std::string& program,
                                            const std::vector<std::string>& args, int* port);
