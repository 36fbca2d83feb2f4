// The callers' sources in tapperd's waiting room: an IPv4 address, or an IPv6 /64
// network (one host usually holds a whole /64, and can pick any address in it), with
// the number of connections each holds. A fixed table: at most one source per
// connection of the room.
#pragma once

#include "platform/socket.h"

class source_table {
 public:
  static constexpr int kMaxSources = 512;  // as many as the room has connections

  // The source of `a`, added with no connections when new. -1 when the table is full
  // (never, while the room holds at most kMaxSources connections).
  int find_or_add(const net_address& a);
  // One connection more, or one less; a source left with none is forgotten.
  void add_connection(int source) { ++entries_[source].connections; }
  void drop_connection(int source);
  int connections(int source) const { return entries_[source].connections; }
  int live() const { return live_; }

  // Sources of two addresses are the same one.
  static bool same_source(const net_address& a, const net_address& b);

 private:
  struct entry {
    net_address key;      // the address, cut to its /64 for IPv6
    int connections = 0;  // connections of the room from it
    bool used = false;
  };
  static constexpr int kBuckets = 2 * kMaxSources;  // open addressing, at most half full
  int bucket_of(const net_address& key) const;
  void unlink(int source);

  entry entries_[kMaxSources];
  int buckets_[kBuckets] = {};  // source index + 1; 0 for an empty bucket
  int free_[kMaxSources];
  int free_count_ = -1;  // -1: not yet filled
  int live_ = 0;
};
