// Reverse lookups of tapperd's callers off the serving turn: one request per
// connection slot of the waiting room; the answers come in while the room goes on,
// and a descriptor tells the room when some are in.
//
// Both backends look an address up once however many slots ask for it (the slots
// share the query), keep a fixed bound on the queries in flight in all and from one
// source (an IPv4 address, an IPv6 /64), and let a source with nothing in flight go
// before one with several; their tables are fixed, so a flood of callers whose
// reverse zones never answer grows nothing (lookup_table.h). What each can promise
// a caller whose own name resolves at once:
//  - c-ares (lookup_ares.cpp): the hosts file is read before any query is counted,
//    so a name from it comes back at once whatever else is in flight; a name from
//    the name servers comes back as soon as they answer, unless 1024 queries are
//    already in flight (1024 never-answering addresses, or 128 IPv6 /64s, within
//    4 s); it then goes first once one ends, within 4 s. Every query ends by itself
//    4 s after it was sent, inside the room's limit of 5 s.
//  - threads (lookup_threads.cpp, for builds without c-ares): a lookup runs on one
//    of at most 64 threads, each blocked in the system's resolver until it answers
//    or gives up (with the resolver's own timeouts: 5 s and 2 tries per name server
//    by default). A quick lookup is answered at once while fewer than 64 distinct
//    addresses (or 16 IPv6 /64s) are stuck on name servers; beyond that it goes
//    first once a thread is free, which may take longer than the room waits.
#pragma once

#include <memory>
#include <string>

#include "platform/socket.h"

class name_lookups {
 public:
  virtual ~name_lookups() = default;
  // Queues the lookup of `a` for `slot` (0 .. slots-1), replacing any earlier
  // request of that slot: an answer to the earlier request never reaches the new
  // one. A v4-mapped address is looked up as the IPv4 address; an address of no
  // known family is answered at once with no name.
  virtual void begin(int slot, const net_address& a) = 0;
  // Forgets the request of `slot` (its connection has gone, or its time is up).
  virtual void forget(int slot) = 0;
  // True when the lookup of `slot` has finished: `*found` tells whether a name was
  // found, `*name` is that name (left alone when none). Stays true until the slot's
  // next begin or forget.
  virtual bool take(int slot, bool* found, std::string* name) = 0;
  // Readable once some lookup has finished since the last drain(); the room waits
  // on it beside its connections.
  virtual int ready_fd() const = 0;
  virtual void drain() = 0;
};

// The lookups of this build for `slots` slots: on c-ares where the kit was built
// with it (the threads where its channel cannot be made), else on threads. They
// read the system's /etc/resolv.conf and hosts file. nullptr, errno set, when they
// cannot be started (no thread, no descriptor): the room then gives every caller
// "-Unknown-" at once, since a lookup made in the serving turn instead would hold
// every caller behind a slow name server, and waiting out the limit gives the same
// "-Unknown-" 5 s later.
std::unique_ptr<name_lookups> start_name_lookups(int slots);
