// The waiting room's turn: the event set's keys, the accepts, the arrivals, the
// turns, the sends side by side, and the limits.
#include "waitingroom.h"

#include <cerrno>
#include <cstring>

#include "exit_status.h"
#include "options.h"
#include "platform/beep.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/socket.h"

namespace {

// Event keys: the listening socket and the lookups' descriptor, then per slot its
// socket, its command's output and its command's end.
constexpr int64_t kListenKey = -1;
constexpr int64_t kLookupKey = -2;
enum : int64_t { kSocket = 0, kOutput = 1, kEnd = 2 };
int64_t key_of(int slot, int64_t kind) { return static_cast<int64_t>(slot) * 4 + kind; }

// How often a command's end is looked at where the kernel gives no descriptor for it.
constexpr long long kCommandLookMs = 100;

bool would_wait(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

room_limits room_for(long free_descriptors) {
  room_limits r;
  long commands = free_descriptors / 16;
  r.commands = static_cast<int>(commands < kCommandsAtLeast  ? kCommandsAtLeast
                                : commands > kCommandsAtMost ? kCommandsAtMost
                                                             : commands);
  long capacity = (free_descriptors - kDescriptorsInReserve - kDescriptorsPerCommand * r.commands) /
                  kDescriptorsPerConnection;
  r.capacity = static_cast<int>(capacity < 1 ? 1 : capacity > kRoomSlots ? kRoomSlots : capacity);
  return r;
}

waiting_room::waiting_room(const server_options& options, int listening, const room_limits& limits,
                           name_lookups* lookups)
    : options_(options),
      listening_(listening),
      limits_(limits),
      lookups_(lookups),
      log_(options.logging ? options.log_file : nullptr) {
  if (limits_.capacity > kRoomSlots) limits_.capacity = kRoomSlots;
  if (limits_.capacity < 1) limits_.capacity = 1;
  held_.spool_per_reply = limits_.spool_per_reply;
  held_.spool_total = limits_.spool_total;
  for (connection& c : conns_) c.held.count_in(&held_);
  // Slots 0 .. capacity-1 only: the lookups are made for that many.
  for (int i = limits_.capacity - 1; i >= 0; --i) free_[free_count_++] = i;
}

waiting_room::~waiting_room() { close_everything(); }

bool waiting_room::open() {
  if (!events_.open() || !events_.add(listening_, kListenKey)) return false;
  listening_watched_ = true;
  return !lookups_ || events_.add(lookups_->ready_fd(), kLookupKey);
}

turn_result waiting_room::turn(long long wait_ms) {
  if (stop_requested()) return finish(turn_result::what::stopped);
  // With no one to wait for but the next caller, the wait is the accept itself (a stop
  // signal shuts the listening socket down, which ends it): no event set to ask first.
  if (wait_ms < 0 && used_count_ == 0 && !quitting_ && accept_paused_until_ < 0) {
    take_first();
    if (stop_requested()) return finish(turn_result::what::stopped);
    expire(monotonic_ms());
    serve_queued();
    grant_waiting();
    if (failed_status_ >= 0) return finish(turn_result::what::failed);
    if (quitting_ && used_count_ == 0) return finish(turn_result::what::quit);
    return {};
  }
  long long now = monotonic_ms();
  long long deadline = next_deadline(now);
  if (wait_ms >= 0 && (deadline < 0 || deadline > now + wait_ms)) deadline = now + wait_ms;
  int n = events_.wait(deadline);
  if (n < 0 && errno != EINTR) {
    fail("Accept()", errno, kExitAccept);
    return finish(turn_result::what::failed);
  }
  if (stop_requested()) return finish(turn_result::what::stopped);
  bool callers = false, answers = false;
  for (int k = 0; k < n; ++k) {
    int64_t key = events_.key(k);
    if (key == kListenKey) {
      callers = true;
      continue;
    }
    if (key == kLookupKey) {
      answers = true;
      continue;
    }
    int i = static_cast<int>(key / 4);
    connection& c = conns_[i];
    if (key % 4 != kSocket) {
      if (c.st == state::replying || c.st == state::draining) advance(i);  // output, or end
    } else if (c.st == state::arriving) {
      receive(i);
    } else if (c.st == state::replying && c.socket_watch == event_set::watch::writing) {
      advance(i);
    } else if (c.st != state::free) {
      // An error or hang-up where nothing is awaited (a caller that reset while its
      // name or its command's output is awaited): reported at once, level after level,
      // until the socket leaves the set. The reply's next send finds the error.
      unwatch_socket(i);
    }
  }
  if (answers) take_lookups();
  now = monotonic_ms();
  if (accept_paused_until_ >= 0 && now >= accept_paused_until_ && !quitting_) {
    accept_paused_until_ = -1;
    listening_watched_ = events_.change(listening_, kListenKey, event_set::watch::reading);
    callers = true;
  }
  if (callers && !quitting_) accept_all();
  expire(now);
  serve_queued();
  grant_waiting();
  if (failed_status_ >= 0) return finish(turn_result::what::failed);
  if (quitting_ && (used_count_ == 0 || monotonic_ms() >= quit_deadline_))
    return finish(turn_result::what::quit);
  return {};
}

// ---- callers coming in

// Waits in accept for the first caller. Those queued behind it come in the next turns:
// at once by the same accept while each is answered in its own turn, else all
// together (accept_all) once the room holds someone.
void waiting_room::take_first() {
  net_address caller;
  int c = accept_caller(listening_, &caller);
  if (c >= 0) {
    take(c, caller);
  } else if (!stop_requested() && errno != ECONNABORTED) {
    accept_failed(errno);
  }
}

// Takes every caller waiting in the kernel's queue (as many as it holds: each accept
// then returns at once) that the room has space for, the flood's included (each
// newcomer past a cap makes room as the caps say).
void waiting_room::accept_all() {
  int queued = queued_connections(listening_);
  if (queued < 0) queued = 1;  // a kernel that does not tell: one now, the next in the next turn
  if (queued > limits_.capacity) queued = limits_.capacity;
  for (int taken = 0; taken < queued && !quitting_; ++taken) {
    net_address caller;
    int c = accept_caller(listening_, &caller);
    if (c >= 0) {
      take(c, caller);
      continue;
    }
    if (stop_requested()) return;
    if (errno == ECONNABORTED) continue;  // that caller has gone: the next one
    return accept_failed(errno);
  }
}

// An accept failed for a reason that is not the caller's.
void waiting_room::accept_failed(int err) {
  if (err == EMFILE || err == ENFILE) {
    // Out of descriptors: the reserve is spoken for (a command, a file). While callers
    // wait, one is closed to make room (the caller stays queued in the kernel and is
    // taken in the next turn); with none, no descriptor comes back.
    if (used_count_ == 0) return fail("Accept()", err, kExitAccept);
    int victim = victim_for(-1);
    if (victim >= 0) return release(victim);
  } else if (err != ENOBUFS && err != ENOMEM) {
    return fail("Accept()", err, kExitAccept);
  }
  // No memory (or nothing to close): the callers wait in the kernel's queue a moment
  // instead of the room looking at them again and again.
  if (listening_watched_) events_.change(listening_, kListenKey, event_set::watch::nothing);
  accept_paused_until_ = monotonic_ms() + kAcceptPauseMs;
}

void waiting_room::take(int fd, const net_address& caller) {
  if (options_.beep) beep_three_tones(false);  // the connection is taken
  int source = sources_.find_or_add(caller);
  sources_.add_connection(source);
  if (!make_room(source)) {  // every candidate's query has come and is going out: the newcomer goes
    sources_.drop_connection(source);
    close_socket(fd);
    return;
  }
  int i = free_[--free_count_];
  used_[used_count_++] = i;
  connection& c = conns_[i];
  c.st = state::arriving;
  c.fd = fd;
  c.source = source;
  c.order = next_order_++;
  c.accepted = monotonic_ms();
  c.named = lookups_ == nullptr;
  c.peer = peer_info{};
  c.peer.address = caller;
  address_text(caller, c.peer.address_text, sizeof c.peer.address_text);
  if (lookups_) lookups_->begin(i, caller);
  receive(i);  // the query is often there already: no wait for it
  if (c.st == state::arriving) watch_socket(i, event_set::watch::reading);
}

// Makes room for a newcomer from `source` (already counted there) when the room or
// the source is full: by closing a connection still waiting for its query (victim_for);
// where every candidate's query has come, by giving the queries that are due their
// turns, or by giving up a name still awaited so that its turn comes now (a query that
// has come is never dropped). False when there is still no room (the candidates'
// replies are going out).
bool waiting_room::make_room(int source) {
  for (int tries = 0; tries < 3; ++tries) {
    bool over = sources_.connections(source) > limits_.per_source;
    if (!over && used_count_ < limits_.capacity) return true;
    int victim = victim_for(source);
    if (victim >= 0) {
      release(victim);
      continue;
    }
    if (ready_count_ > 0) {  // queries whose turn is due: their turns first
      serve_queued();
      continue;
    }
    int naming = naming_for(over ? source : -1);
    if (naming < 0) return false;
    lookups_->forget(naming);  // "-Unknown-": its turn comes now, in order
    conns_[naming].named = true;
    queue(naming);
    serve_queued();
  }
  return sources_.connections(source) <= limits_.per_source && used_count_ < limits_.capacity;
}

// The connection waiting longest for its name from `source`, or (-1) from the source
// holding the most connections; -1 when there is none.
int waiting_room::naming_for(int source) const {
  int best = -1;
  for (int u = 0; u < used_count_; ++u) {
    const connection& c = conns_[used_[u]];
    if (c.st != state::naming || (source >= 0 && c.source != source)) continue;
    if (best < 0) {
      best = used_[u];
      continue;
    }
    int a = sources_.connections(c.source), b = sources_.connections(conns_[best].source);
    if (a > b || (a == b && c.order < conns_[best].order)) best = used_[u];
  }
  return best;
}

// The connection to close for a newcomer from `source` (-1: for a descriptor, from
// anyone): one still waiting for its query, from the newcomer's source when that is
// over its cap, else from the source holding the most connections (the newcomer
// counted), the one waiting longest there. -1 when there is none, or when the only
// candidates come from sources of one or two connections while some source holds more.
int waiting_room::victim_for(int source) const {
  const bool own = source >= 0 && sources_.connections(source) > limits_.per_source;
  int oldest[source_table::kMaxSources];  // per source, its oldest arriving connection
  std::memset(oldest, -1, sizeof oldest);
  int heaviest = 0;  // the most connections any source holds
  for (int u = 0; u < used_count_; ++u) {
    const connection& c = conns_[used_[u]];
    int held = sources_.connections(c.source);
    if (held > heaviest) heaviest = held;
    if (c.st != state::arriving || (own && c.source != source)) continue;
    int& o = oldest[c.source];
    if (o < 0 || c.order < conns_[o].order) o = used_[u];
  }
  int best = -1;
  for (int u = 0; u < used_count_; ++u) {
    int s = conns_[used_[u]].source;
    int candidate = oldest[s];
    if (candidate < 0 || candidate == best) continue;
    if (best < 0) {
      best = candidate;
      continue;
    }
    int a = sources_.connections(s), b = sources_.connections(conns_[best].source);
    if (a > b || (a == b && conns_[candidate].order < conns_[best].order)) best = candidate;
  }
  if (best >= 0 && !own && sources_.connections(conns_[best].source) <= 2 && heaviest > 2)
    return -1;
  return best;
}

void waiting_room::receive(int i) {
  connection& c = conns_[i];
  while (c.query.current() == query_arrival::verdict::waiting) {
    long r = receive_now(c.fd, c.query.space(), c.query.space_left());
    if (r > 0) {
      c.query.received(static_cast<std::size_t>(r));
    } else if (r == 0) {
      c.query.closed();
    } else if (would_wait(errno)) {
      return;
    } else {
      int err = errno;
      errno = err;
      console_system_error("Recv()");
      // A reset is the caller's business; anything else ends the server, as before.
      if (!is_caller_error(err)) failed_status_ = kExitRecv;
      release(i);
      return;
    }
  }
  arrived(i);
}

// The query of slot `i` has arrived: no more waiting for its bytes.
void waiting_room::arrived(int i) {
  connection& c = conns_[i];
  if (c.socket_watch != event_set::watch::nothing) watch_socket(i, event_set::watch::nothing);
  if (c.named)
    queue(i);
  else
    c.st = state::naming;
}

void waiting_room::queue(int i) {
  connection& c = conns_[i];
  c.st = state::queued;
  ready_[(ready_head_ + ready_count_) % kRoomSlots] = {i, c.order};
  ++ready_count_;
}

void waiting_room::take_lookups() {
  lookups_->drain();
  for (int u = 0; u < used_count_; ++u) {
    int i = used_[u];
    connection& c = conns_[i];
    if (c.named || !lookups_->take(i, &c.peer.has_host_name, &c.peer.host_name)) continue;
    c.named = true;
    if (c.st == state::naming) queue(i);
  }
}

// ---- turns and replies

// Gives the queries that arrived their turns, in the order they arrived.
void waiting_room::serve_queued() {
  while (ready_count_ > 0 && !stop_requested()) {
    ticket t = ready_[ready_head_];
    ready_head_ = (ready_head_ + 1) % kRoomSlots;
    --ready_count_;
    connection& c = conns_[t.slot];
    if (c.st != state::queued || c.order != t.order) continue;
    c.st = state::replying;
    c.reply = std::make_unique<reply_maker>(options_, c.peer, log_, c.query.bytes(),
                                            c.query.length(), &infos_);
    c.reply_end = monotonic_ms() + limits_.query.reply_ms;
    // Only the local machine may stop the server; anyone else just gets the reply.
    c.quit = c.reply->file_name() == "Quit.USR" && is_loopback(c.peer.address);
    advance(t.slot);
  }
}

// The heap a reply may fill ahead of its caller now: the hold, or 4 KiB while the room
// holds its total.
std::size_t waiting_room::hold_now() const {
  return held_.in_memory < limits_.held_total ? limits_.hold : kScarceHold;
}

// Moves the reply of slot `i` on: keeps what its command has written, sends what its
// socket takes, makes more once the socket has taken everything made before (at most
// kTurnBytes in one go, so that replies go out side by side), and closes the
// connection once all is made and taken.
void waiting_room::advance(int i) {
  connection& c = conns_[i];
  std::size_t sent_now = 0;
  bool more = false;  // the socket takes more, but others come first
  unwatch_command(i);
  for (;;) {
    // The command's output is taken as it comes, whatever the caller has taken.
    const std::size_t held_before = c.held.size();
    if (c.reply->keep_output(c.held, hold_now()) != reply_maker::state::command) give_back_place(i);
    const bool output_came = c.held.size() != held_before;
    if (c.st == state::draining) {
      if (c.reply->current() == reply_maker::state::made) return release(i);
      break;  // no caller: its command's output or end is awaited
    }
    if (!c.held.empty()) {
      long n = send_now(c.fd, c.held.data(), c.held.front());
      if (n < 0 && !would_wait(errno)) {
        // A caller that has gone gets nothing more (the rest is dropped, once).
        console_system_error("Send()");
        caller_done(i);
        if (c.st == state::draining) watch_command(i);  // its command runs on
        return;
      }
      if (n > 0) {
        c.held.consume(static_cast<std::size_t>(n));
        sent_now += static_cast<std::size_t>(n);
      }
      if (!c.held.empty()) {
        if (c.send_since < 0) c.send_since = monotonic_ms();  // waiting on the caller
        break;
      }
      if (c.send_since >= 0) {
        c.send_waited += monotonic_ms() - c.send_since;
        c.send_since = -1;
      }
    }
    if (c.reply->current() == reply_maker::state::made) return release(i);
    if (sent_now >= kTurnBytes) {  // the socket takes more: in the next turn
      more = true;
      break;
    }
    reply_maker::state s = c.reply->current();
    if (s == reply_maker::state::command_due) {
      grant_command(i);
      if (c.reply->current() == reply_maker::state::command_due) break;  // in turn for one
    } else if (s == reply_maker::state::command) {
      if (!output_came) break;  // its output is not there yet
    } else {
      c.reply->make(c.held, hold_now());
    }
  }
  if (c.st == state::replying)
    watch_socket(i,
                 c.held.empty() && !more ? event_set::watch::nothing : event_set::watch::writing);
  watch_command(i);
}

// The caller of slot `i` takes nothing more: it has gone, or its 30 s of sending are
// up. A command that runs is left to its end (draining); else the connection closes.
void waiting_room::caller_done(int i) {
  connection& c = conns_[i];
  if (c.reply->current() != reply_maker::state::command) return release(i);
  c.reply->drop_rest();
  c.held.clear();
  unwatch_socket(i);
  close_socket(c.fd);
  c.fd = -1;
  c.send_since = -1;
  c.st = state::draining;
}

// Slot `i`'s reply has come to a command: it waits for a place, and takes the next
// free one when it is the reply that comes first for it.
void waiting_room::grant_command(int i) {
  connection& c = conns_[i];
  if (!c.awaiting_command) {
    c.awaiting_command = true;
    waiting_[waiting_count_++] = i;
  }
  if (next_place() == i) take_place(i);
}

// The waiting reply that the next free place goes to (next_command_place); -1 when no
// place is free, or none may have it.
int waiting_room::next_place() const {
  if (commands_running_ >= limits_.commands || waiting_count_ == 0) return -1;
  int running[kRoomSlots];
  for (int k = 0; k < waiting_count_; ++k)
    running[k] = sources_.commands(conns_[waiting_[k]].source);
  int k = next_command_place(running, waiting_count_, limits_.commands_per_source);
  return k < 0 ? -1 : waiting_[k];
}

void waiting_room::leave_waiting(int i) {
  for (int k = 0; k < waiting_count_; ++k)
    if (waiting_[k] == i) {
      for (--waiting_count_; k < waiting_count_; ++k) waiting_[k] = waiting_[k + 1];
      break;
    }
  conns_[i].awaiting_command = false;
}

// Slot `i` leaves the waiting replies and starts its command in a place (unless the
// command cannot be started: its reply then goes on).
void waiting_room::take_place(int i) {
  connection& c = conns_[i];
  leave_waiting(i);
  c.reply->start_command();
  if (c.reply->current() != reply_maker::state::command) return;
  ++commands_running_;
  sources_.add_command(c.source);
  c.holds_place = true;
}

// The place of slot `i`'s command, once the command has ended.
void waiting_room::give_back_place(int i) {
  connection& c = conns_[i];
  if (!c.holds_place) return;
  c.holds_place = false;
  --commands_running_;
  sources_.drop_command(c.source);
}

// The free places to the waiting replies, one by one as next_command_place says.
void waiting_room::grant_waiting() {
  for (int i = next_place(); i >= 0; i = next_place()) {
    take_place(i);
    advance(i);
  }
}

void waiting_room::watch_socket(int i, event_set::watch w) {
  connection& c = conns_[i];
  if (c.socket_watch == w && (c.socket_added || w == event_set::watch::nothing)) return;
  bool ok = c.socket_added ? events_.change(c.fd, key_of(i, kSocket), w)
                           : events_.add(c.fd, key_of(i, kSocket), w);
  if (!ok) {
    // No room in the event set: as if the waiting room were full for this caller.
    console_system_error("Accept()");
    return release(i);
  }
  c.socket_added = true;
  c.socket_watch = w;
}

void waiting_room::unwatch_socket(int i) {
  connection& c = conns_[i];
  if (c.socket_added) events_.remove(c.fd);
  c.socket_added = false;
  c.socket_watch = event_set::watch::nothing;
}

// The command's descriptors leave the event set before the reply may close them.
void waiting_room::unwatch_command(int i) {
  connection& c = conns_[i];
  if (c.output_added >= 0) events_.remove(c.output_added);
  if (c.end_added >= 0) events_.remove(c.end_added);
  c.output_added = c.end_added = -1;
}

// While a command runs, its output and its end are waited for, whatever its caller
// does: each wakes the room, which takes the output or sees the end.
void waiting_room::watch_command(int i) {
  connection& c = conns_[i];
  if ((c.st != state::replying && c.st != state::draining) ||
      c.reply->current() != reply_maker::state::command)
    return;
  int out = c.reply->command_output_fd(), end = c.reply->command_end_fd();
  if (out >= 0 && events_.add(out, key_of(i, kOutput))) c.output_added = out;
  if (end >= 0 && events_.add(end, key_of(i, kEnd))) c.end_added = end;
}

// ---- limits

void waiting_room::expire(long long now) {
  for (int u = 0; u < used_count_; ++u) {
    int i = used_[u];
    connection& c = conns_[i];
    if (!c.named && now >= c.accepted + limits_.lookup_ms) {
      lookups_->forget(i);  // no name within its time: "-Unknown-"
      c.named = true;
      if (c.st == state::naming) queue(i);
    }
    if (c.st == state::arriving && now >= c.accepted + limits_.query.caller_ms) {
      receive(i);  // what came while the room was busy counts
      if (c.st == state::arriving && c.query.time_up() == query_arrival::verdict::silent) {
        errno = ETIMEDOUT;
        console_system_error("Recv()");  // silent for 30 s: no reply, no log line
        release(i);
        --u;  // `used_` has moved its last entry here
        continue;
      }
      if (c.st == state::arriving) arrived(i);  // what has arrived by now is the query
    }
    if (c.st != state::replying && c.st != state::draining) continue;
    if (c.reply->current() == reply_maker::state::command && c.reply->command_end_fd() < 0)
      advance(i);  // no descriptor tells the command's end: look at it now and then
    if (u >= used_count_ || used_[u] != i) {  // released: `used_` moved its last entry here
      --u;
      continue;
    }
    if (now >= c.reply_end) {
      release(i);  // the rest of the reply is dropped; its command is ended
      --u;
      continue;
    }
    if (c.send_since >= 0 && c.send_waited + (now - c.send_since) >= limits_.query.caller_ms) {
      errno = ETIMEDOUT;
      console_system_error("Send()");  // 30 s of sending did not get it out
      caller_done(i);                  // the rest is dropped; its command runs on
      if (u >= used_count_ || used_[u] != i) --u;
    }
  }
}

// The earliest moment at which something is due without an event: a query's, a
// lookup's or a reply's time, a command to look at; -1 for none.
long long waiting_room::next_deadline(long long now) const {
  long long d = -1;
  auto sooner = [&d](long long t) {
    if (d < 0 || t < d) d = t;
  };
  if (accept_paused_until_ >= 0) sooner(accept_paused_until_);
  if (quitting_) sooner(quit_deadline_);
  for (int u = 0; u < used_count_; ++u) {
    const connection& c = conns_[used_[u]];
    if (!c.named) sooner(c.accepted + limits_.lookup_ms);
    if (c.st == state::arriving) sooner(c.accepted + limits_.query.caller_ms);
    if (c.st != state::replying && c.st != state::draining) continue;
    sooner(c.reply_end);
    if (c.send_since >= 0) sooner(c.send_since + (limits_.query.caller_ms - c.send_waited));
    if (c.reply->current() == reply_maker::state::command && c.reply->command_end_fd() < 0)
      sooner(now + kCommandLookMs);
  }
  return d;
}

// ---- the end of a connection, and of the room

void waiting_room::release(int i) {
  connection& c = conns_[i];
  if (c.st == state::free) return;
  unwatch_command(i);
  give_back_place(i);
  if (c.awaiting_command) leave_waiting(i);
  c.reply.reset();
  c.held.clear();
  if (!c.named && lookups_) lookups_->forget(i);
  if (c.fd >= 0) {
    if (c.socket_added) events_.remove(c.fd);
    close_socket(c.fd);
  }
  sources_.drop_connection(c.source);
  bool quit = c.quit;
  reset(i);
  for (int u = 0; u < used_count_; ++u)
    if (used_[u] == i) {
      used_[u] = used_[--used_count_];
      break;
    }
  free_[free_count_++] = i;
  if (quit && !quitting_) {
    // "Quit" has been answered: no one new comes in, queries not yet answered are
    // closed, and what still goes out gets its grace.
    quitting_ = true;
    quit_deadline_ = monotonic_ms() + limits_.quit_grace_ms;
    if (listening_watched_) events_.remove(listening_);
    listening_watched_ = false;
    for (int u = used_count_ - 1; u >= 0; --u)
      if (conns_[used_[u]].st != state::replying && conns_[used_[u]].st != state::draining)
        release(used_[u]);
  }
}

// Slot `i` as a free one (its held bytes, emptied, still counted in the room's).
void waiting_room::reset(int i) {
  connection& c = conns_[i];
  c.st = state::free;
  c.fd = -1;
  c.source = -1;
  c.order = 0;
  c.accepted = 0;
  c.named = false;
  c.peer = peer_info{};
  c.query = query_arrival{};
  c.reply_end = 0;
  c.send_since = -1;
  c.send_waited = 0;
  c.quit = false;
  c.awaiting_command = false;
  c.holds_place = false;
  c.socket_watch = event_set::watch::nothing;
  c.socket_added = false;
  c.output_added = c.end_added = -1;
}

void waiting_room::close_everything() {
  while (used_count_ > 0) release(used_[0]);
  if (listening_ >= 0) {
    forget_listening_socket();
    close_socket(listening_);
    listening_ = -1;
  }
}

turn_result waiting_room::finish(turn_result::what how) {
  close_everything();
  // Nothing a command started outlives the server: the ended ones are waited for.
  wait_for_commands(monotonic_ms() + kGraceMs + 1000);
  turn_result r;
  r.outcome = how;
  r.status = how == turn_result::what::failed ? failed_status_ : 0;
  return r;
}

void waiting_room::fail(const char* label, int err, int status) {
  errno = err;
  console_system_error(label);
  if (status == kExitAccept) console_write(2, "Error accepting a connection!\n");
  failed_status_ = status;
}
