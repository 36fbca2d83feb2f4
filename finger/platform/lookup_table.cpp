// The requests and queries of the lookup backends; see lookup_table.h.
#include "platform/lookup_table.h"

#include <algorithm>
#include <cstring>

namespace {

// The address as it is looked up: a v4-mapped IPv6 address is the IPv4 one.
net_address looked_up(const net_address& a) {
  // Ten zero bytes, FF FF and then 1, 2, 3, 4 become the IPv4 address with the bytes 1, 2, 3, 4,
  // so both forms share one query.
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (a.family != 6 || std::memcmp(a.bytes, mapped, 12) != 0) return a;
  net_address v4;
  v4.family = 4;
  std::memcpy(v4.bytes, a.bytes + 12, 4);
  return v4;
}

// Compares four bytes for IPv4, since looked_up fills no more than those for a mapped address.
bool same_address(const net_address& a, const net_address& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == 4 ? 4 : 16) == 0;
}

}  // namespace

lookup_table::lookup_table(int slots, int max_queries, int per_source, bool hosts_first)
    : slots_(slots),
      max_queries_(max_queries),
      per_source_(per_source),
      hosts_first_(hosts_first),
      requests_(new request[slots]),
      queries_(new query[max_queries]),
      free_queries_(new int[max_queries]),
      sources_(new source[max_queries]) {
  // Filled downwards so that the stack gives out query 0 first: with three queries it holds 2, 1,
  // 0.
  for (int q = max_queries - 1; q >= 0; --q) free_queries_[free_count_++] = q;
}

// An IPv4 address is a source by itself; IPv6 addresses with the same first 8 bytes (a /64) are
// one source.
lookup_table::source lookup_table::source_of(const net_address& a) {
  uint64_t bits = 0;
  for (int i = 0; i < (a.family == 4 ? 4 : 8); ++i) bits = bits << 8 | a.bytes[i];
  return {a.family, bits};
}

lookup_table::begun lookup_table::begin(int slot, const net_address& a) {
  // Must come before the state changes: a slot still waiting has to leave waiting_ before it is
  // counted again below.
  forget(slot);
  request& r = requests_[slot];
  r.address = looked_up(a);
  r.found = false;
  r.name.clear();
  if (r.address.family != 4 && r.address.family != 6) {
    r.st = state::done;
    return begun::answered;
  }
  for (int q = 0; q < max_queries_; ++q)
    if (queries_[q].running && same_address(queries_[q].address, r.address)) {
      r.st = state::joined;
      r.query = q;
      return begun::joined;
    }
  r.st = state::waiting;
  // Without a hosts step the request counts as checked from the start, so start_next may take it
  // at once.
  r.hosts_checked = !hosts_first_;
  r.order = next_order_++;
  ++waiting_;
  return begun::waiting;
}

// A query the slot had joined runs on and keeps its place until finish, whose answer then passes
// this slot by.
void lookup_table::forget(int slot) {
  request& r = requests_[slot];
  if (r.st == state::waiting) --waiting_;
  r.st = state::idle;
  r.query = -1;
}

bool lookup_table::take(int slot, bool* found, std::string* name) const {
  const request& r = requests_[slot];
  if (r.st != state::done) return false;
  *found = r.found;
  if (r.found) *name = r.name;
  return true;
}

int lookup_table::next_unchecked(net_address* a) const {
  int best = -1;
  for (int s = 0; s < slots_ && waiting_ > 0; ++s) {
    const request& r = requests_[s];
    if (r.st == state::waiting && !r.hosts_checked && (best < 0 || r.order < requests_[best].order))
      best = s;
  }
  if (best >= 0) *a = requests_[best].address;
  return best;
}

// Settles each waiting request for the address, not just the one next_unchecked gave. A miss
// leaves them waiting, now open to start_next, so waiting_ falls only on a hit.
int lookup_table::hosts_checked(const net_address& a, bool found, const std::string& name) {
  int answered = 0;
  for (int s = 0; s < slots_; ++s) {
    request& r = requests_[s];
    if (r.st != state::waiting || !same_address(r.address, a)) continue;
    if (found) {
      r.st = state::done;
      r.found = true;
      r.name = name;
      --waiting_;
      ++answered;
    } else {
      r.hosts_checked = true;
    }
  }
  return answered;
}

int lookup_table::start_next(net_address* a) {
  if (waiting_ == 0 || in_flight_ >= max_queries_) return -1;
  // The sources in flight, sorted, so that each waiting request's count is a search.
  int n = 0;
  for (int q = 0; q < max_queries_; ++q)
    if (queries_[q].running) sources_[n++] = source_of(queries_[q].address);
  std::sort(sources_.get(), sources_.get() + n);
  int best = -1;
  long best_count = 0;
  for (int s = 0; s < slots_; ++s) {
    const request& r = requests_[s];
    if (r.st != state::waiting || !r.hosts_checked) continue;
    // With sources A, A, B in flight, a request from A finds a range of 2, one from C an empty
    // range and so a count of 0.
    auto range = std::equal_range(sources_.get(), sources_.get() + n, source_of(r.address));
    long count = range.second - range.first;
    if (count >= per_source_) continue;
    // The source with fewest queries in flight goes first, the oldest request on a tie: with
    // counts 2, 1, 1 the older of the last two wins.
    if (best < 0 || count < best_count || (count == best_count && r.order < requests_[best].order)) {
      best = s;
      best_count = count;
    }
  }
  if (best < 0) return -1;
  // The stack cannot be empty here: free and running queries add up to max_queries_, and
  // in_flight_ is below that.
  int q = free_queries_[--free_count_];
  queries_[q].running = true;
  queries_[q].address = requests_[best].address;
  ++in_flight_;
  for (int s = 0; s < slots_; ++s) {
    request& r = requests_[s];
    if (r.st == state::waiting && same_address(r.address, queries_[q].address)) {
      r.st = state::joined;
      r.query = q;
      --waiting_;
    }
  }
  *a = queries_[q].address;
  return q;
}

int lookup_table::finish(int q, bool found, const std::string& name) {
  int answered = 0;
  for (int s = 0; s < slots_; ++s) {
    request& r = requests_[s];
    if (r.st != state::joined || r.query != q) continue;
    r.st = state::done;
    r.query = -1;
    r.found = found;
    if (found) r.name = name;
    ++answered;
  }
  queries_[q].running = false;
  free_queries_[free_count_++] = q;
  --in_flight_;
  return answered;
}
