// Reverse lookups of callers off the serving turn: a small fixed pool of threads
// works through a fixed table of requests, one per connection slot, so that a slow
// or silent name server holds up no one but the caller being looked up.
#pragma once

#include <string>

#include "platform/socket.h"

// Starts the pool (once; later calls do nothing). False, errno set, when no thread
// could be started; lookups then never finish and each caller waits out its limit.
bool start_lookups();

// Queues the lookup of `a` for slot `slot` (0 .. kLookupSlots-1), replacing any
// earlier request of that slot; its answer, once in, is fetched with take_lookup.
constexpr int kLookupSlots = 512;
void begin_lookup(int slot, const net_address& a);
// Forgets the request of `slot` (its connection has gone, or its time is up).
void forget_lookup(int slot);
// 1 when the lookup of `slot` has finished (`*found` tells whether a name was
// found, `*name` is that name), 0 while it is still waiting or running.
int take_lookup(int slot, bool* found, std::string* name);

// A descriptor that is readable once some lookup has finished since the last
// drain_lookup_signal.
int lookup_signal_fd();
void drain_lookup_signal();
