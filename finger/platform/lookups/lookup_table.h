// The lookups' bookkeeping, with no system call of its own: a request per slot, a
// fixed table of the queries in flight (one per distinct address, shared by every
// slot that asks for it), and the choice of the request whose query starts next when
// the queries are bounded. The lookups (lookup_ares.cpp) hold their lock around
// every call.
//
// A request is, in turn: waiting (for the hosts file, then for a query to start),
// joined (to the query in flight for its address), done (answered); forget() makes
// it idle at any point. A query stays in flight until the lookups finish it, even
// when every request on it has been forgotten: it is still out there, and counts
// against the bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets/socket.h"

class lookup_table {
 public:
  // `slots` requests; at most `max_queries` queries in flight in all and
  // `per_source` from one source. A new request waits for hosts_checked() before
  // its query may start.
  lookup_table(int slots, int max_queries, int per_source);
  lookup_table(const lookup_table&) = delete;
  lookup_table& operator=(const lookup_table&) = delete;

  int slots() const { return slots_; }
  int in_flight() const { return in_flight_; }

  enum class begun {
    answered,  // no address to look up: done at once, with no name
    joined,    // a query for the address is in flight and answers this one too
    waiting,   // waits for the hosts file, then for start_next
  };
  // The request of `slot` for `a` (v4-mapped: the IPv4 address), replacing the
  // slot's earlier one.
  begun begin(int slot, const net_address& a);
  void forget(int slot);
  // True once the request of `slot` is done: `*found`, and `*name` when found.
  bool take(int slot, bool* found, std::string* name) const;

  // The first waiting request not yet checked against the hosts file: its slot and
  // address, or -1.
  int next_unchecked(net_address* a) const;
  // What the hosts file gave for `a` (an address next_unchecked gave). Found:
  // every request waiting for `a` is done (returns how many); not found: they go on
  // to wait for a query (returns 0).
  int hosts_checked(const net_address& a, bool found, const std::string& name);

  // Starts the next query: for the waiting request whose source has the fewest
  // queries in flight (fewer than `per_source`), the first in line among equals;
  // every request waiting for the same address joins it. Returns the query's number
  // (0 .. max_queries-1) with its address in `*a`, or -1 when no request may start
  // (none waits, or the bounds are reached).
  int start_next(net_address* a);
  // Query `q` has ended: every request joined to it is done. Returns how many.
  int finish(int q, bool found, const std::string& name);

 private:
  enum class state : unsigned char { idle, waiting, joined, done };
  // Requests are linked, by slot number, into the line they are in: waiting for the
  // hosts file, waiting for a query (each line in the order the requests came), or
  // joined to a query; so that no call walks every slot.
  struct line {
    int head = -1, tail = -1;
  };
  struct request {
    state st = state::idle;
    bool hosts_checked = false;  // waiting: the hosts file had no name for it
    int query = -1;              // joined: the query that answers it
    int prev = -1, next = -1;    // in its line
    net_address address;
    bool found = false;
    std::string name;
  };
  struct query {
    bool running = false;
    net_address address;
    line joined;
  };
  struct source {  // an IPv4 address, or the /64 of an IPv6 one
    int family;
    uint64_t bits;
    bool operator<(const source& o) const {
      return family != o.family ? family < o.family : bits < o.bits;
    }
    bool operator==(const source& o) const { return family == o.family && bits == o.bits; }
  };
  struct source_count {
    source s;
    int queries;  // in flight, at least 1
  };
  static source source_of(const net_address& a);
  line& line_of(const request& r);
  void append(line& l, int slot);
  void unlink(line& l, int slot);
  int in_flight_from(const source& s) const;
  void count_source(const source& s, int change);

  const int slots_, max_queries_, per_source_;
  std::unique_ptr<request[]> requests_;
  std::unique_ptr<query[]> queries_;
  std::unique_ptr<int[]> free_queries_;
  std::unique_ptr<source_count[]> sources_;  // the sources in flight, sorted
  int free_count_ = 0;
  int in_flight_ = 0;
  int source_count_ = 0;
  line unchecked_;  // waiting for the hosts file
  line ready_;      // waiting for a query to start
};
