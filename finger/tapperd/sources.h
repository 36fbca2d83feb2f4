// The callers' sources in tapperd's waiting room: an IPv4 address, or an IPv6 /64
// network (one host usually holds a whole /64, and can pick any address in it), with
// the number of connections each holds and of commands each runs. A fixed table: at
// most one source per connection of the room. Beside it, the room's choices over the
// sources, as plain functions of the counts.
#pragma once

#include <cstdint>

#include "platform/sockets/socket.h"

class source_table {
 public:
  static constexpr int kMaxSources = 512;  // as many as the room has connections

  // The source of `a`, added with no connections when new. -1 when the table is full
  // (never, while the room holds at most kMaxSources connections).
  int find_or_add(const net_address& a);
  // One connection more, or one less; a source left with none is forgotten.
  void add_connection(int source);
  void drop_connection(int source);
  int connections(int source) const { return entries_[source].connections; }
  // The most connections any source holds (0 for none).
  int heaviest() const { return heaviest_; }
  // One command more running for the source (one of its connections'), or one less.
  void add_command(int source) { ++entries_[source].commands; }
  void drop_command(int source) { --entries_[source].commands; }
  int commands(int source) const { return entries_[source].commands; }
  int live() const { return live_; }

  // Sources of two addresses are the same one.
  static bool same_source(const net_address& a, const net_address& b);

 private:
  struct entry {
    net_address key;      // the address, cut to its /64 for IPv6
    int connections = 0;  // connections of the room from it
    int commands = 0;     // commands its connections' replies run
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
  // Sources by their connections: holding_[n] of them hold n (a source holds at most
  // the room's connections and a newcomer), and the most any holds.
  int holding_[kMaxSources + 2] = {};
  int heaviest_ = 0;
};

// Making room for a newcomer: a connection the room may close, or whose name it may
// give up, is one still waiting for its query, or whose query has come and waits only
// for its name.
struct room_candidate {
  int source;        // in the table
  uint64_t order;    // accepted as the order-th: lower has waited longer
  bool query_whole;  // its query has come: it is never closed, only its name given up
};

// Which of the `n` candidates makes room for a newcomer from `source` (counted in the
// table already; -1: room for a descriptor, from any source), when the room or the
// source is full:
//  - a newcomer's source over `per_source` makes room from its own candidates only;
//  - one whose query is still coming is closed first: the oldest of the source holding
//    the most connections; but none of a source of one or two connections while some
//    source holds more, so a flood from a few addresses closes its own connections,
//    never a real caller's whose query is on its way;
//  - else one whose query has come gives up its name (its turn comes now): the oldest
//    of the source holding the most.
// The candidate's index, or -1 when none may make room.
int room_maker(const room_candidate* c, int n, const source_table& sources, int source,
               int per_source);

// Command admission: which of the replies waiting for a place to run a command gets
// the next free one. The replies are given in the order they began to wait, each by
// the number of commands its source runs now (`running`). The place goes to the
// reply whose source runs the fewest, the one waiting longest among them; -1 (none)
// when every one's source already runs `per_source`.
int next_command_place(const int* running, int waiting, int per_source);
