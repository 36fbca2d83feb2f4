// The two backends of name_lookups by name, for start_name_lookups and for the
// tests that run each backend the build has against a resolver of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/lookup.h"
#include "platform/socket.h"

// What the thread backend calls for one address (reverse_lookup in the programs):
// true with the name, or false; it may block as long as it likes.
using lookup_function = std::function<bool(const net_address&, std::string*)>;

// The thread backend: `look_up` on at most 64 threads, started as lookups need
// them. nullptr, errno set, when the ready descriptor or the first thread cannot be
// made.
std::unique_ptr<name_lookups> start_thread_lookups(int slots, lookup_function look_up);

// Where the c-ares backend looks, when not the system's resolver (tests only).
struct resolver_setup {
  uint16_t port = 53;                // of the one name server asked, on 127.0.0.1
  const char* hosts_file = nullptr;  // read before the name server; nullptr: /etc/hosts
  int budget_ms = 4000;              // a query ends by itself this long after it is sent
                                     // (the programs' 4 s, inside the room's 5 s)
};

// The c-ares backend: the system's resolver (`setup` nullptr) or the one `setup`
// names. nullptr, errno set, when its channel, descriptors or thread cannot be
// made; errno ENOSYS where the kit was built without c-ares.
std::unique_ptr<name_lookups> start_ares_lookups(int slots, const resolver_setup* setup);
