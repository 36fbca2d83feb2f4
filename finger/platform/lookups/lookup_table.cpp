// The requests and queries of the lookups; see lookup_table.h. Every call
// costs in proportion to the queries in flight or to the requests in one line,
// never to the number of slots.
#include "platform/lookups/lookup_table.h"

#include <algorithm>
#include <cstring>

namespace {

// The address as it is looked up: a v4-mapped IPv6 address is the IPv4 one.
net_address looked_up(const net_address& a) {
  // Only this exact 12-byte prefix is converted. Ten zero bytes, FF FF and then 1, 2, 3, 4 become
  // the IPv4 address 1, 2, 3, 4; other IPv6 addresses are looked up as they stand.
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (a.family != 6 || std::memcmp(a.bytes, mapped, 12) != 0) return a;
  net_address v4;
  v4.family = 4;
  std::memcpy(v4.bytes, a.bytes + 12, 4);
  return v4;
}

bool same_address(const net_address& a, const net_address& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == 4 ? 4 : 16) == 0;
}

}  // namespace

lookup_table::lookup_table(int slots, int max_queries, int per_source)
    : slots_(slots),
      max_queries_(max_queries),
      per_source_(per_source),
      requests_(new request[slots]),
      queries_(new query[max_queries]),
      free_queries_(new int[max_queries]),
      sources_(new source_count[max_queries]) {
  for (int q = max_queries - 1; q >= 0; --q) free_queries_[free_count_++] = q;
}

// The family is kept beside the bits, so an IPv4 address never counts with an IPv6 /64 whose
// number happens to be equal.
lookup_table::source lookup_table::source_of(const net_address& a) {
  uint64_t bits = 0;
  for (int i = 0; i < (a.family == 4 ? 4 : 8); ++i) bits = bits << 8 | a.bytes[i];
  return {a.family, bits};
}

// Finds the line from the request's present state, so call it before changing st, query or
// hosts_checked when unlinking, and after setting them when appending.
lookup_table::line& lookup_table::line_of(const request& r) {
  if (r.st == state::joined) return queries_[r.query].joined;
  return r.hosts_checked ? ready_ : unchecked_;
}

// The slot must be in no line, since its old links are overwritten. Appending at the tail keeps
// each line in order of entry.
void lookup_table::append(line& l, int slot) {
  request& r = requests_[slot];
  r.prev = l.tail;
  r.next = -1;
  (l.tail >= 0 ? requests_[l.tail].next : l.head) = slot;
  l.tail = slot;
}

// `l` must be the line that holds the slot: at either end it is that line's head or tail that
// moves.
void lookup_table::unlink(line& l, int slot) {
  request& r = requests_[slot];
  (r.prev >= 0 ? requests_[r.prev].next : l.head) = r.next;
  (r.next >= 0 ? requests_[r.next].prev : l.tail) = r.prev;
  r.prev = r.next = -1;
}

int lookup_table::in_flight_from(const source& s) const {
  const source_count* first = sources_.get();
  const source_count* end = first + source_count_;
  const source_count* at = std::lower_bound(
      first, end, s, [](const source_count& c, const source& v) { return c.s < v; });
  return at != end && at->s == s ? at->queries : 0;
}

// Keeps sources_ sorted, with one entry per source and none at 0. From A:1, C:2, adding B gives
// A:1, B:1, C:2; ending B's query closes the gap again. Both binary searches rely on this order.
void lookup_table::count_source(const source& s, int change) {
  source_count* begin = sources_.get();
  source_count* end = begin + source_count_;
  source_count* at = std::lower_bound(
      begin, end, s, [](const source_count& c, const source& v) { return c.s < v; });
  if (at == end || !(at->s == s)) {  // a source new in flight (change is +1)
    // There is room for one more entry: each entry stands for at least one running query, and
    // start_next starts one only below max_queries_.
    std::move_backward(at, end, end + 1);
    *at = {s, 0};
    ++source_count_;
  }
  at->queries += change;
  if (at->queries == 0) {
    std::move(at + 1, begin + source_count_, at);
    --source_count_;
  }
}

lookup_table::begun lookup_table::begin(int slot, const net_address& a) {
  forget(slot);
  request& r = requests_[slot];
  r.address = looked_up(a);
  r.found = false;
  r.name.clear();
  if (r.address.family != 4 && r.address.family != 6) {
    r.st = state::done;
    return begun::answered;
  }
  // An address already being asked about needs no hosts check or new place; the request just waits
  // for that query's answer.
  for (int q = 0; q < max_queries_; ++q)
    if (queries_[q].running && same_address(queries_[q].address, r.address)) {
      r.st = state::joined;
      r.query = q;
      append(queries_[q].joined, slot);
      return begun::joined;
    }
  r.st = state::waiting;
  r.hosts_checked = false;
  append(line_of(r), slot);
  return begun::waiting;
}

// Unlinks before the state changes, because line_of reads it. A joined query runs on without the
// slot and still holds its place until finish.
void lookup_table::forget(int slot) {
  request& r = requests_[slot];
  if (r.st == state::waiting || r.st == state::joined) unlink(line_of(r), slot);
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

// The head is the oldest unchecked request. It stays in line until hosts_checked is called for its
// address, so that call must follow or the same request comes up again.
int lookup_table::next_unchecked(net_address* a) const {
  if (unchecked_.head >= 0) *a = requests_[unchecked_.head].address;
  return unchecked_.head;
}

int lookup_table::hosts_checked(const net_address& a, bool found, const std::string& name) {
  int answered = 0;
  for (int s = unchecked_.head; s >= 0;) {
    request& r = requests_[s];
    // Read before the request moves: append to ready_ sets its next to -1, which would end this
    // walk early.
    int next = r.next;
    if (same_address(r.address, a)) {
      unlink(unchecked_, s);
      if (found) {
        r.st = state::done;
        r.found = true;
        r.name = name;
        ++answered;
      } else {
        r.hosts_checked = true;
        append(ready_, s);
      }
    }
    s = next;
  }
  return answered;
}

int lookup_table::start_next(net_address* a) {
  if (ready_.head < 0 || in_flight_ >= max_queries_) return -1;
  int best = -1, best_count = 0;
  for (int s = ready_.head; s >= 0; s = requests_[s].next) {
    int count = in_flight_from(source_of(requests_[s].address));
    // A source at its limit is passed over but stays in line. On equal counts the earlier request
    // is kept: with counts 2, 1, 1 the second is chosen.
    if (count >= per_source_ || (best >= 0 && count >= best_count)) continue;
    best = s;
    best_count = count;
    if (count == 0) break;  // none goes before it
  }
  if (best < 0) return -1;
  int q = free_queries_[--free_count_];
  query& started = queries_[q];
  started.running = true;
  started.address = requests_[best].address;
  ++in_flight_;
  count_source(source_of(started.address), +1);
  // Moves the chosen request and any other ready one for its address onto the query, so one answer
  // serves them all.
  for (int s = ready_.head; s >= 0;) {
    request& r = requests_[s];
    int next = r.next;
    if (same_address(r.address, started.address)) {
      unlink(ready_, s);
      r.st = state::joined;
      r.query = q;
      append(started.joined, s);
    }
    s = next;
  }
  *a = started.address;
  return q;
}

int lookup_table::finish(int q, bool found, const std::string& name) {
  query& ended = queries_[q];
  int answered = 0;
  for (int s = ended.joined.head; s >= 0;) {
    request& r = requests_[s];
    // Taken before the links are reset below. The requests need no unlink one by one, since the
    // whole line is emptied after the loop.
    s = r.next;
    r.st = state::done;
    r.query = -1;
    r.prev = r.next = -1;
    r.found = found;
    if (found) r.name = name;
    ++answered;
  }
  ended.joined = line();
  ended.running = false;
  free_queries_[free_count_++] = q;
  --in_flight_;
  // Uses the address left in the ended query; its source may now fall below per_source_, so a
  // request passed over earlier can start at the next start_next.
  count_source(source_of(ended.address), -1);
  return answered;
}
