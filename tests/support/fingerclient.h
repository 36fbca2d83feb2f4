// Loopback finger tests: a finger server process on a free port, a client that sends
// one query (whole, in pieces, half-closed) and reads the whole reply, and a run of
// tapperdi on a connection handed to it as inetd would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct QueryOptions {
  std::vector<std::string> pieces;  // when given, sent one after another instead of the query
  int pause_ms = 0;                 // pause between pieces
  bool half_close = false;          // shut down the sending side after the query
  bool ipv6 = false;                // connect to ::1 instead of 127.0.0.1
  int timeout_seconds = 60;         // give up reading after this long
};

// A connected TCP socket to the loopback address on `port`; -1 on failure.
int connect_loopback(int port, bool ipv6 = false);
// Writes all of `bytes`; false on failure (never raises SIGPIPE).
bool send_bytes(int fd, const std::string& bytes);
// Everything the peer sends until it closes (or a reset, or the time limit); also
// reads a pipe.
std::string read_reply(int fd, int timeout_seconds = 60);
// Connects, sends `query` (or the pieces), reads the reply, closes.
std::string finger_query(int port, const std::string& query, const QueryOptions& options = {});

// The name the resolver gives for 127.0.0.1 (or ::1), or "-Unknown-" when none.
std::string loopback_host_name(bool ipv6);

// A TCP port on which nothing listens at the moment (bound to 0 and released).
int free_port();

// A server process (tapperd) started as `program -s PORT args...` in `cwd`, with its
// standard output and standard error captured. Killed and reaped on destruction.
class FingerServer {
 public:
  FingerServer(std::string program, std::vector<std::string> args, std::string cwd);
  ~FingerServer();
  FingerServer(const FingerServer&) = delete;
  FingerServer& operator=(const FingerServer&) = delete;

  // Starts on a free port (or `port` when not 0) and waits until the port listens.
  // False when the program ended or did not listen within 10 seconds.
  bool start(int port = 0);
  // Starts without "-s" (the program's default port) and waits until `port` listens.
  bool start_default(int port);
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Waits for the process to end: its exit status, or -1 when it did not end in time.
  int wait_exit(int timeout_seconds);
  bool running();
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
  std::string out_path_, err_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

// tapperdi on one connection, as inetd starts it.
struct InetdOptions {
  int descriptor = 0;               // the connection's descriptor number in tapperdi
  bool streams_on_socket = false;   // standard output and error are the connection too
  bool ipv6 = false;                // the connection comes over ::1
  std::string cwd;                  // working directory; empty = the test's own
  QueryOptions query;               // how the query is sent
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
