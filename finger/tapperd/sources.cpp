// The source table: open addressing with linear probing, and deletion by moving later
// entries of a probe run back into the freed bucket (no tombstones, so a long life
// of churn never slows a lookup down).
#include "tapperd/sources.h"

#include <cstdint>
#include <cstring>

namespace {

net_address source_key(const net_address& a) {
  net_address k;
  k.family = a.family;
  std::memcpy(k.bytes, a.bytes, a.family == 6 ? 8 : 4);  // IPv6: the /64
  return k;
}

uint32_t hash_of(const net_address& k) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(k.family);  // FNV-1a
  for (int i = 0; i < (k.family == 6 ? 8 : 4); ++i) h = (h ^ k.bytes[i]) * 16777619u;
  return h;
}

}  // namespace

bool source_table::same_source(const net_address& a, const net_address& b) {
  if (a.family != b.family) return false;
  return std::memcmp(a.bytes, b.bytes, a.family == 6 ? 8 : 4) == 0;
}

int source_table::bucket_of(const net_address& key) const {
  return static_cast<int>(hash_of(key) % kBuckets);
}

int source_table::find_or_add(const net_address& a) {
  if (free_count_ < 0) {
    free_count_ = 0;
    for (int i = kMaxSources - 1; i >= 0; --i) free_[free_count_++] = i;
  }
  net_address key = source_key(a);
  int b = bucket_of(key);
  for (; buckets_[b] != 0; b = (b + 1) % kBuckets) {
    int s = buckets_[b] - 1;
    if (same_source(entries_[s].key, key)) return s;
  }
  if (free_count_ == 0) return -1;
  int s = free_[--free_count_];
  entries_[s] = entry{key, 0, 0, true};
  buckets_[b] = s + 1;
  ++live_;
  return s;
}

void source_table::add_connection(int source) {
  int& n = entries_[source].connections;
  if (n > 0) --holding_[n];
  ++holding_[++n];
  if (n > heaviest_) heaviest_ = n;
}

void source_table::drop_connection(int source) {
  int& n = entries_[source].connections;
  --holding_[n];
  if (--n > 0) ++holding_[n];
  while (heaviest_ > 0 && holding_[heaviest_] == 0) --heaviest_;
  if (n > 0) return;
  unlink(source);
  entries_[source].used = false;
  free_[free_count_++] = source;
  --live_;
}

void source_table::unlink(int source) {
  int b = bucket_of(entries_[source].key);
  while (buckets_[b] != source + 1) b = (b + 1) % kBuckets;
  // Empty the bucket, then move back every later entry of the run that could have
  // sat in it, so that each entry stays reachable from its own home bucket.
  buckets_[b] = 0;
  for (int next = (b + 1) % kBuckets; buckets_[next] != 0; next = (next + 1) % kBuckets) {
    int home = bucket_of(entries_[buckets_[next] - 1].key);
    // The entry at `next` may move to `b` when its home is not in (b, next].
    bool stays = b <= next ? (home > b && home <= next) : (home > b || home <= next);
    if (stays) continue;
    buckets_[b] = buckets_[next];
    buckets_[next] = 0;
    b = next;
  }
}

int next_command_place(const int* running, int waiting, int per_source) {
  int best = -1;
  for (int k = 0; k < waiting; ++k)
    if (running[k] < per_source && (best < 0 || running[k] < running[best])) best = k;
  return best;
}

int room_maker(const room_candidate* c, int n, const source_table& sources, int source,
               int per_source) {
  const bool own = source >= 0 && sources.connections(source) > per_source;
  auto before = [&](int a, int b) {  // a goes before b: its source holds more, or it is older
    int x = sources.connections(c[a].source), y = sources.connections(c[b].source);
    return x > y || (x == y && c[a].order < c[b].order);
  };
  int closed = -1, named = -1;  // the first to close; the first to give up its name
  for (int k = 0; k < n; ++k) {
    if (own && c[k].source != source) continue;
    int& best = c[k].query_whole ? named : closed;
    if (best < 0 || before(k, best)) best = k;
  }
  const bool light = closed >= 0 && sources.connections(c[closed].source) <= 2;
  if (closed >= 0 && (own || !light || sources.heaviest() <= 2)) return closed;
  return named;
}
