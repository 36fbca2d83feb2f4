// tapperd's waiting room: every connection the server holds, from its accept to its
// close, in a fixed table, moved on one turn at a time by turn(). No caller can hold
// another up: queries are read side by side, replies are sent side by side as each
// caller takes them, reverse lookups and commands run beside the turns, and every wait
// a caller causes is bounded by its own limits.
//
//   accept ─► arriving ──(query whole, name known)────────────────────► queued
//               │  └──(query whole, lookup out)─► naming ─(name, or 5 s)─┘ │ its turn, in the
//               ▼                                                          ▼ order of arrival
//            closed ◄──(made and taken; 30 s of sending; 60 s; gone)──── replying ◄─────┐
//               ▲                                            (a ~X line) │             │ (its
//               │                                                        ▼             │ command
//               │                                         waiting ─(a place)─► running ┘ ended)
//               │                                                                │ (30 s of
//               sending, └───────(its command ended, or 60 s)───────── draining ◄─────────┘  or
//               gone)
//
// A connection leaves `arriving` for `closed` without a reply only when its caller
// sent nothing in 30 s, reset the connection, or was closed to make room; a query that
// has arrived is always answered. From `replying` on the connection has its reply,
// made by its reply_maker (reply.h), which has states of its own (lines, command_due,
// command, made), and the reply's 60 s close it wherever it is. A command runs at its
// own pace whatever its caller does: `running` keeps its output for the caller, and in
// `draining` the caller has been closed and the output is read and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/lookups/lookup.h"
#include "platform/sockets/poll.h"
#include "shared/infocache.h"
#include "shared/query.h"
#include "shared/querylog.h"
#include "shared/reply.h"
#include "tapperd/sources.h"

struct server_options;

// The bounds of the room, in one place.
//
// Connections: 512 at most, fewer when the descriptors allow fewer (room_for). Each
// connection costs its socket and, while its reply is made, its information file and
// its spool (below); beyond that the room keeps in reserve what the caller at the
// head of the queue needs (its file, its log line, a command's pipe and process, and
// the lookups' own: two eventfds and a socket or two per name server), so a real
// caller is never refused a file or a command because hostile ones hold every
// descriptor. Below a floor, tapperd does not start (listener.cpp): it would take
// callers it cannot serve (a room of one, a command that fails for want of a pipe).
// The floor is what the least places (16 commands) and a room of a useful size need
// beside the reserve: 32 connections, one source at its cap and as many callers
// beside it; 138 descriptors in all, besides those open when the server starts.
//
// Per source: 16 connections from one IPv4 address or one IPv6 /64 (which one host
// usually holds whole). No real finger client opens more than a few at once, and 16
// leaves 31 other sources room even when one fills its share. When the room or a
// source is full, room is made by closing the connection waiting longest for its query
// from the source holding the most connections (the newcomer's own source when that
// is the one at its cap). A source with one or two connections is never closed to make
// room while any source holds more, so a flood from a few addresses (640 connections
// from 40 addresses in 20 ms, say) closes the flood's own connections, never the one
// of a real caller whose query is on its way. A query that has arrived is never
// closed to make room: where only its name is awaited, the name is given up and its
// turn comes at once; where its reply is going out, the newcomer is refused.
//
// Commands: one place for every 16 descriptors the server may still open, at least 16
// and at most 64 (a limit of 1024 gives 63). A running command costs its pipe's end
// and a descriptor of its end; 16 is the least that keeps commands going beside a
// flood (it takes eight addresses to fill), and 64 shells at once stay light for any
// machine that runs a board. At
// most 2 run at once for one source, so that no caller address, however many
// connections it opens, holds more than 2 places: the next free place goes to the
// waiting reply whose source runs the fewest, the one waiting longest among those. A
// reply that reaches a command line waits for its place within its own 60 s; a reply
// without commands never waits for one. A command's place is given back when the
// command ends, whether or not its caller has taken its output.
//
// Bytes held: a caller's reply is made only while its socket has taken everything
// made before, up to kReplyHold (32 KiB) at a time; so a caller that stops reading
// holds at most that and one line. In all, the room holds at most 4 MiB this way;
// past it, each caller gets 4 KiB at a time until the total is back under, so a flood
// of callers that never read adds at most 4 KiB each (2 MiB at 512 connections).
//
// A command's output is read as the command writes it, whatever its caller does: what
// the caller has not taken waits on the heap up to the hold above, and past it in the
// reply's spool (an unnamed file in memory: its pages are memory too), at most 8 MiB
// a reply and 64 MiB in all. 8 MiB is what a caller reading at 1 Mbit/s takes in a
// reply's 60 s, far more than a board's commands print (a listing, a bulletin, an
// ANSI screen); 64 MiB holds eight replies at that bound, which a machine that runs a
// board gives a server without strain, and, with 2 commands an address, takes four
// addresses to fill. Past either bound the rest of the output is read and dropped:
// the caller gets what was kept, and its reply ends there.
//
// Time: a caller's query must arrive within 30 s of its accept; its reverse lookup
// gets 5 s; a reply's sends may wait 30 s in all for a caller that does not read, and
// the whole reply ends 60 s after its turn began. After "Quit" from the machine
// itself has been answered, replies still going out get 2 s to finish.
constexpr long kDescriptorsPerConnection = 3;  // its socket, its file, its spool
constexpr long kDescriptorsPerCommand = 2;     // its pipe's end, a descriptor of its end
constexpr long kDescriptorsInReserve = 10;
constexpr int kRoomSlots = 512;
constexpr int kPerSource = 16;
constexpr int kCommandsAtLeast = 16;
constexpr int kCommandsAtMost = 64;
constexpr int kCommandsPerSource = 2;
constexpr int kUsefulRoom = 2 * kPerSource;
constexpr long kDescriptorFloor = kDescriptorsInReserve +
                                  kDescriptorsPerCommand * kCommandsAtLeast +
                                  kDescriptorsPerConnection * kUsefulRoom;
static_assert(kDescriptorFloor == 138);
constexpr long long kLookupLimitMs = 5000;
constexpr std::size_t kHeldTotal = 4u << 20;
constexpr std::size_t kScarceHold = 4096;
constexpr std::size_t kSpoolPerReply = 8u << 20;
constexpr std::size_t kSpoolTotal = 64u << 20;
constexpr long long kQuitGraceMs = 2000;
// A caller's bytes sent in one go before the next caller's: replies side by side.
constexpr std::size_t kTurnBytes = 256u << 10;
// How long the room stops taking callers when the system has no memory for them.
constexpr long long kAcceptPauseMs = 100;

struct room_limits {
  query_limits query;  // 30 s for a query and a reply's sends; 60 s a reply
  long long lookup_ms = kLookupLimitMs;
  int capacity = kRoomSlots;  // connections at most
  int per_source = kPerSource;
  int commands = kCommandsAtLeast;  // commands running at once
  int commands_per_source = kCommandsPerSource;
  std::size_t hold = kReplyHold;  // bytes made ahead of a caller's socket
  std::size_t held_total = kHeldTotal;
  std::size_t spool_per_reply = kSpoolPerReply;  // a command's output kept past the hold
  std::size_t spool_total = kSpoolTotal;
  long long quit_grace_ms = kQuitGraceMs;
};

// The room's size for `free_descriptors` descriptors the server may still open.
room_limits room_for(long free_descriptors);

// What a turn came to.
struct turn_result {
  enum class what {
    going_on,  // the room goes on: call turn() again
    quit,      // "Quit" was answered and the room has closed everything
    stopped,   // a stop signal: the room has closed everything
    failed,    // a failure that ends the server; its message is printed
  };
  what outcome = what::going_on;
  int status = 0;  // failed: the exit status
};

// Slots of the room in the order they joined, each at most once: the queries whose
// turn is due, the replies waiting for a place to run a command.
class slot_queue {
 public:
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  int operator[](int k) const { return slots_[(head_ + k) % kRoomSlots]; }  // from the front
  void push(int slot) { slots_[(head_ + count_++) % kRoomSlots] = slot; }
  int pop();
  void erase(int slot);  // wherever it is (nothing when it is not there)

 private:
  int slots_[kRoomSlots];
  int head_ = 0, count_ = 0;
};

class waiting_room {
 public:
  // The room of `options`'s server on the listening socket `listening` (which the room
  // closes when it ends), of `limits.capacity` connections in slots 0 .. capacity-1.
  // `lookups` (nullptr: none), made for that many slots, gives the callers' names
  // while logging.
  waiting_room(const server_options& options, int listening, const room_limits& limits,
               name_lookups* lookups);
  ~waiting_room();
  waiting_room(const waiting_room&) = delete;
  waiting_room& operator=(const waiting_room&) = delete;

  // Makes the room's event set; false (errno set) when it cannot.
  bool open();
  // One turn: waits for something to happen (at most `wait_ms`, < 0: until the next
  // deadline of a connection), then takes the new callers, reads what arrived, gives
  // the queries that arrived their turns in order, sends what callers take, and closes
  // what is done or out of time.
  turn_result turn(long long wait_ms = -1);

  int connections() const { return used_count_; }

 private:
  enum class state {  // from `replying` on, the connection has its reply
    free,             // no connection
    arriving,         // the query is still coming in (its reverse lookup may be out too)
    naming,           // the query is whole; the reverse lookup is still out (for its 5 s)
    queued,           // the query is whole and its caller named: in ready_, for its turn
    replying,         // its turn has come: the reply is made and sent as the caller takes it
    waiting,          // the reply has come to a command line: in waiting_, for a place
    running,          // its command runs in a place: its output is kept and sent as taken
    draining,         // its caller is closed; its command runs on, its output read and dropped
  };
  // How the event set waits on a connection's descriptors.
  struct watches {
    bool socket_in = false;                               // the socket is in the set,
    event_set::watch socket = event_set::watch::nothing;  // waited on for this
    int output = -1, end = -1;  // the command's descriptors in the set, or -1
  };
  struct connection {
    state st = state::free;
    int fd = -1;              // the socket; -1 once closed (draining)
    int source = -1;          // in sources_
    uint64_t order = 0;       // accepted as the order-th: lower has waited longer
    long long accepted = 0;   // monotonic ms
    long long name_due = -1;  // its lookup is given up then; -1: the name is known (or none)
    long long reply_end = 0;  // from its turn on: the reply ends then in any case
    peer_info peer;
    query_arrival query;
    std::unique_ptr<reply_maker> reply;
    held_bytes held;
    send_clock sending;  // the caller's 30 s of sending
    watches watched;
  };

  bool wait_for_events(long long wait_ms);
  void on_event(int64_t key);
  void take_first();
  void accept_all();
  void accept_failed(int err);
  void take(int fd, const net_address& caller);
  bool make_room(int source);
  int room_maker_for(int source) const;
  void give_up_name(int i);
  void receive(int i);
  void arrived(int i);
  void queue(int i);
  void take_lookups();
  void serve_queued();
  void advance(int i);
  bool keep_output(int i);
  bool send_held(int i, std::size_t* sent);
  void caller_done(int i);
  std::size_t hold_now() const;
  void grant_command(int i);
  int next_place() const;
  void take_place(int i);
  void give_back_place(int i);
  void grant_waiting();
  void watch_socket(int i, event_set::watch w);
  void unwatch_socket(int i);
  void unwatch_command(int i);
  void watch_command(int i);
  void expire(long long now);
  long long next_deadline(long long now) const;
  void release(int i);
  void close_everything();
  turn_result finish(turn_result::what how);
  void fail(const char* label, int err, int status);

  const server_options& options_;
  int listening_;
  room_limits limits_;
  name_lookups* lookups_;
  query_log log_;
  info_cache infos_;  // the information files, kept between queries
  event_set events_;
  connection conns_[kRoomSlots];
  int free_[kRoomSlots];
  int free_count_ = 0;
  int used_[kRoomSlots];  // slots in use, in no particular order
  int used_count_ = 0;
  slot_queue ready_;    // queries whose turn is due, in the order they arrived
  slot_queue waiting_;  // replies waiting for a place to run a command, in turn
  source_table sources_;
  hold_budget held_;  // what the replies hold, on the heap and in spools
  uint64_t next_order_ = 0;
  int commands_running_ = 0;
  bool listening_watched_ = false;
  long long accept_paused_until_ = -1;
  long long quit_deadline_ = -1;  // "Quit" was answered: the room ends then; -1: not yet
  int failed_status_ = -1;        // a failure that ends the server, once met
};
