// One finger query, the same in both builds: the caller as the server sees it, the
// rule for when a query has arrived, the name it asks for, and its limits. Each
// build drives its queries by these rules and answers them through the one reply
// maker (reply.h): tapperd's waiting room side by side, tapperdi's answer.h one
// caller blocking.
#pragma once

#include <cstddef>
#include <string>

#include "platform/sockets/socket.h"

// The caller as the server sees it. Each build fills it itself: tapperd from the
// address accept gave, tapperdi from its connection's remote end.
struct peer_info {
  net_address address;                       // the caller's address
  char address_text[kAddressTextSize] = {};  // dotted IPv4, or the IPv6 text form
  std::string host_name;                     // what the reverse lookup gave
  bool has_host_name = false;                // false: no name ("-Unknown-")
};

constexpr int kQueryCap = 512;             // bytes of query read at most
constexpr int kQueryNameMax = 47;          // characters of the query name kept
constexpr int kCallerTimeoutSeconds = 30;  // a silent caller; a reply's sends in all
constexpr int kReplyLimitSeconds = 60;     // a whole reply, its commands included

// When a query has arrived: a line feed has come, 512 bytes have come, the caller has
// closed its side, or the caller's time is up. Everything received by then is the
// query, bytes after the line feed in the same receive included; a caller whose
// time is up with nothing received was silent.
class query_arrival {
 public:
  enum class verdict { waiting, arrived, silent };
  // Where the next receive goes, and how much it may take.
  char* space() { return bytes_ + got_; }
  std::size_t space_left() const { return kQueryCap - got_; }
  // `n` bytes (n > 0) were received into space().
  verdict received(std::size_t n);
  verdict closed();   // the caller has closed its side
  verdict time_up();  // the caller's time for its query is up
  verdict current() const { return verdict_; }
  const char* bytes() const { return bytes_; }
  long length() const { return static_cast<long>(got_); }

 private:
  char bytes_[kQueryCap] = {};
  std::size_t got_ = 0;
  verdict verdict_ = verdict::waiting;
};

// The name a query asks for: the text up to a NUL byte, without the CR LF that ends
// it (a bare line feed stays) and without RFC 1288's "/W" token and the blanks after
// it; "System" when that leaves nothing; at most kQueryNameMax characters.
std::string query_name(const char* bytes, long length);

// The time limits of one query. The programs always use the defaults; a test may
// pass shorter ones, so that a case of the limits takes a second, not a minute.
struct query_limits {
  long long caller_ms = kCallerTimeoutSeconds * 1000LL;  // a silent caller; the sends in all
  long long reply_ms = kReplyLimitSeconds * 1000LL;      // the whole reply
};

// The time a reply's sends have waited on its caller, in all: it runs while the
// caller's socket takes nothing more of what waits for it, and stands while the caller
// has taken everything offered. Its limit is query_limits::caller_ms.
class send_clock {
 public:
  bool running() const { return since_ >= 0; }
  // The socket takes nothing more now: the clock runs (from `now`, if it stood).
  void caller_waits(long long now) {
    if (since_ < 0) since_ = now;
  }
  // The socket took everything offered: the clock stands (at `now`, if it ran).
  void caller_took(long long now) {
    if (since_ >= 0) waited_ += now - since_;
    since_ = -1;
  }
  // When the sends will have waited `limit_ms` in all; -1 while the clock stands.
  long long up_at(long long limit_ms) const {
    return since_ < 0 ? -1 : since_ + limit_ms - waited_;
  }

 private:
  long long since_ = -1;  // it runs since then; -1: it stands
  long long waited_ = 0;  // what it ran before that
};
