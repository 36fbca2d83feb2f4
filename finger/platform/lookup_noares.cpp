// The choice of a build without c-ares: the lookups run on threads, with the
// system's resolver.
#include <cerrno>

#include "platform/lookup_backends.h"

std::unique_ptr<name_lookups> start_ares_lookups(int, const resolver_setup*) {
  errno = ENOSYS;
  return nullptr;
}

std::unique_ptr<name_lookups> start_name_lookups(int slots) {
  return start_thread_lookups(slots, reverse_lookup);
}
