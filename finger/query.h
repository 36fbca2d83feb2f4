// Answering one finger query on a connected stream socket, the same way in both
// builds: beep, log line, receive, file choice, reply lines, command lines.
#pragma once

#include <cstddef>
#include <string>

#include "platform/socket.h"

struct server_options;

// The caller as the server sees it; the build's peer step fills it.
struct peer_info {
  net_address address;          // the caller's address
  char address_text[kAddressTextSize] = {};  // dotted IPv4, or the IPv6 text form
  std::string host_name;        // what the reverse lookup gave
  bool has_host_name = false;   // false: no name ("-Unknown-")
};

// The build's peer step: always fills the address and its text (directive w needs
// it); while `logging` is on it also does the build's socket setup and the reverse
// lookup.
using peer_step_fn = void (*)(int socket, bool logging, peer_info* peer);

enum class query_outcome {
  answered,        // the reply has been sent (as far as the caller took it)
  caller_failed,   // the caller reset the connection or sent nothing in time
  receive_failed,  // receiving failed for another reason
};

struct query_result {
  query_outcome outcome = query_outcome::answered;
  std::string file_name;  // the query name followed by ".USR"
};

constexpr int kQueryCap = 512;          // bytes of query read at most
constexpr int kQueryNameMax = 47;       // characters of the query name kept
constexpr int kCallerTimeoutSeconds = 30;  // a silent caller; a reply's sends in all
constexpr int kReplyLimitSeconds = 60;     // a whole reply, its commands included

// The time limits of one query. The programs always use the defaults; a test may
// pass shorter ones, so that a case of the limits takes a second, not a minute.
struct query_limits {
  long long caller_ms = kCallerTimeoutSeconds * 1000LL;  // a silent caller; the sends in all
  long long reply_ms = kReplyLimitSeconds * 1000LL;      // the whole reply
};

// Answers one query on `socket`. A failed receive is reported ("Recv()") and
// answered with nothing; the caller decides whether the process ends.
query_result serve_query(int socket, const server_options& options, peer_step_fn peer_step,
                         const query_limits& limits = {});

// Answers a query that has already arrived (`length` bytes at `query`, by the rule
// of receive_query) from the caller `peer`, filled as a peer step would: beep, log
// line, file choice and reply, as serve_query does after its receive.
query_result serve_arrived_query(int socket, const server_options& options, const peer_info& peer,
                                 const char* query, long length, const query_limits& limits = {});
