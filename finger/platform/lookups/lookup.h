// Reverse lookups of tapperd's callers off the serving turn, on c-ares: one request
// per connection slot of the waiting room; the answers come in while the room goes
// on, and a descriptor tells the room when some are in.
//
// An address is looked up once however many slots ask for it (the slots share the
// query); the queries in flight are bounded in all (1024) and from one source (8
// from an IPv4 address or an IPv6 /64), and a source with nothing in flight goes
// before one with several. The tables are fixed, so a flood of callers whose
// reverse zones never answer grows nothing (lookup_table.h). What a caller whose own
// name resolves at once is promised: the hosts file is read before any query is
// counted, so a name from it comes back at once whatever else is in flight; a name
// from the name servers comes back as soon as they answer, unless 1024 queries are
// already in flight (1024 never-answering addresses, or 128 IPv6 /64s, within 4 s);
// it then goes first once one ends, within 4 s. Every query ends by itself 4 s after
// it was sent, inside the room's limit of 5 s.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets/socket.h"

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

// Where the lookups ask, for a test: the one name server on 127.0.0.1 at `port`,
// and the time within which a query ends by itself.
struct resolver_setup {
  uint16_t port = 53;
  int budget_ms = 4000;  // the programs' 4 s, inside the room's 5 s
};

// The lookups for `slots` slots, asking the hosts file (/etc/hosts) and then the
// name servers of /etc/resolv.conf, or the one `setup` names. nullptr, errno set,
// when they cannot be started (no thread, no descriptor, no c-ares channel): the
// room then gives every caller "-Unknown-" at once, since a lookup made in the
// serving turn instead would hold every caller behind a slow name server, and
// waiting out the limit gives the same "-Unknown-" 5 s later.
std::unique_ptr<name_lookups> start_name_lookups(int slots, const resolver_setup* setup = nullptr);
