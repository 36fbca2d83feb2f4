// The waiting room's turn (waitingroom.h): one wait on the event set, then what came
// of it (new callers, arriving queries, names, replies to move on), then the limits,
// the turns that are due and the free places for commands; and the end of a
// connection. The replies themselves are moved on in roomreplies.cpp; the choices over
// the callers' sources (who makes room for a newcomer, who gets the next place for a
// command) are plain functions in sources.h.
#include "tapperd/waitingroom.h"

#include <cerrno>

#include "platform/commands/command.h"
#include "platform/console/beep.h"
#include "platform/console/console.h"
#include "platform/sockets/clock.h"
#include "platform/sockets/socket.h"
#include "shared/exit_status.h"
#include "shared/options.h"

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

int slot_queue::pop() {
  int slot = slots_[head_];
  head_ = (head_ + 1) % kRoomSlots;
  --count_;
  return slot;
}

void slot_queue::erase(int slot) {
  int k = 0;
  while (k < count_ && (*this)[k] != slot) ++k;
  if (k == count_) return;
  for (; k + 1 < count_; ++k) slots_[(head_ + k) % kRoomSlots] = (*this)[k + 1];
  --count_;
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
  if (wait_ms < 0 && used_count_ == 0 && quit_deadline_ < 0 && accept_paused_until_ < 0 &&
      !strays_being_ended())
    take_first();
  else if (!wait_for_events(wait_ms))
    return finish(turn_result::what::failed);
  if (stop_requested()) return finish(turn_result::what::stopped);
  expire(monotonic_ms());
  serve_queued();
  grant_waiting();
  if (failed_status_ >= 0) return finish(turn_result::what::failed);
  if (quit_deadline_ >= 0 && (used_count_ == 0 || monotonic_ms() >= quit_deadline_))
    return finish(turn_result::what::quit);
  return {};
}

// Waits on the event set (at most `wait_ms`; < 0: until the next deadline) and takes
// in what it gives; false when the wait itself fails (reported).
bool waiting_room::wait_for_events(long long wait_ms) {
  long long now = monotonic_ms();
  long long deadline = next_deadline(now);
  if (wait_ms >= 0 && (deadline < 0 || deadline > now + wait_ms)) deadline = now + wait_ms;
  int n = events_.wait(deadline);
  if (n < 0 && errno != EINTR) {
    fail("Accept()", errno, kExitAccept);
    return false;
  }
  if (stop_requested()) return true;
  bool callers = false, answers = false;
  for (int k = 0; k < n; ++k) {
    int64_t key = events_.key(k);
    if (key == kListenKey)
      callers = true;
    else if (key == kLookupKey)
      answers = true;
    else
      on_event(key);
  }
  if (answers) take_lookups();
  if (accept_paused_until_ >= 0 && monotonic_ms() >= accept_paused_until_ && quit_deadline_ < 0) {
    accept_paused_until_ = -1;
    listening_watched_ = events_.change(listening_, kListenKey, event_set::watch::reading);
    callers = true;
  }
  if (callers && quit_deadline_ < 0) accept_all();
  return true;
}

// A descriptor of a connection is ready: its socket, or its command's output or end.
void waiting_room::on_event(int64_t key) {
  const int i = static_cast<int>(key / 4);
  connection& c = conns_[i];
  if (key % 4 != kSocket) {
    if (c.st == state::running || c.st == state::draining) advance(i);
  } else if (c.st == state::arriving) {
    receive(i);
  } else if (c.st >= state::replying && c.watched.socket == event_set::watch::writing) {
    advance(i);
  } else if (c.st != state::free) {
    // An error or hang-up where nothing is awaited (a caller that reset while its
    // name or its command's output is awaited): reported at once, level after level,
    // until the socket leaves the set. The reply's next send finds the error.
    unwatch_socket(i);
  }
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
  for (int taken = 0; taken < queued && quit_deadline_ < 0; ++taken) {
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
    int k = room_maker_for(-1);
    if (k >= 0 && conns_[k].st == state::arriving) return release(k);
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
  c.name_due = lookups_ ? c.accepted + limits_.lookup_ms : -1;
  c.peer.address = caller;
  address_text(caller, c.peer.address_text, sizeof c.peer.address_text);
  if (lookups_) lookups_->begin(i, caller);
  receive(i);  // the query is often there already: no wait for it
  if (c.st == state::arriving) watch_socket(i, event_set::watch::reading);
}

// Makes room for a newcomer from `source` (already counted there) when the room or
// the source is full, as room_maker says: by closing a connection still waiting for
// its query; where every candidate's query has come, by giving the queries that are
// due their turns, or by giving up a name still awaited so that its turn comes now (a
// query that has come is never dropped). False when there is still no room (the
// candidates' replies are going out).
bool waiting_room::make_room(int source) {
  for (int tries = 0; tries < 3; ++tries) {
    bool over = sources_.connections(source) > limits_.per_source;
    if (!over && used_count_ < limits_.capacity) return true;
    int k = room_maker_for(source);
    if (k >= 0 && conns_[k].st == state::arriving) {
      release(k);
    } else if (!ready_.empty()) {  // queries whose turn is due: their turns first
      serve_queued();
    } else if (k >= 0) {
      give_up_name(k);
      serve_queued();
    } else {
      return false;
    }
  }
  return sources_.connections(source) <= limits_.per_source && used_count_ < limits_.capacity;
}

// The slot room_maker picks for a newcomer from `source`, among the connections still
// waiting for their queries or names; -1 for none.
int waiting_room::room_maker_for(int source) const {
  room_candidate candidates[kRoomSlots];
  int slots[kRoomSlots], n = 0;
  for (int u = 0; u < used_count_; ++u) {
    const connection& c = conns_[used_[u]];
    if (c.st != state::arriving && c.st != state::naming) continue;
    candidates[n] = {c.source, c.order, c.st == state::naming};
    slots[n++] = used_[u];
  }
  int k = room_maker(candidates, n, sources_, source, limits_.per_source);
  return k < 0 ? -1 : slots[k];
}

// The name of slot `i` is given up ("-Unknown-"); its query, if whole, is queued.
void waiting_room::give_up_name(int i) {
  connection& c = conns_[i];
  lookups_->forget(i);
  c.name_due = -1;
  if (c.st == state::naming) queue(i);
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
      const int err = errno;
      console_system_error("Recv()");
      // A reset is the caller's business; anything else ends the server.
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
  if (c.watched.socket != event_set::watch::nothing) watch_socket(i, event_set::watch::nothing);
  if (c.name_due < 0)
    queue(i);
  else
    c.st = state::naming;
}

void waiting_room::queue(int i) {
  conns_[i].st = state::queued;
  ready_.push(i);
}

void waiting_room::take_lookups() {
  lookups_->drain();
  for (int u = 0; u < used_count_; ++u) {
    int i = used_[u];
    connection& c = conns_[i];
    if (c.name_due < 0 || !lookups_->take(i, &c.peer.has_host_name, &c.peer.host_name)) continue;
    c.name_due = -1;
    if (c.st == state::naming) queue(i);
  }
}

// ---- the event set

void waiting_room::watch_socket(int i, event_set::watch w) {
  connection& c = conns_[i];
  if (c.watched.socket == w && (c.watched.socket_in || w == event_set::watch::nothing)) return;
  bool ok = c.watched.socket_in ? events_.change(c.fd, key_of(i, kSocket), w)
                                : events_.add(c.fd, key_of(i, kSocket), w);
  if (!ok) {
    // No room in the event set: as if the waiting room were full for this caller.
    console_system_error("Accept()");
    return release(i);
  }
  c.watched.socket_in = true;
  c.watched.socket = w;
}

void waiting_room::unwatch_socket(int i) {
  connection& c = conns_[i];
  if (c.watched.socket_in) events_.remove(c.fd);
  c.watched.socket_in = false;
  c.watched.socket = event_set::watch::nothing;
}

// The command's descriptors leave the event set before the reply may close them.
void waiting_room::unwatch_command(int i) {
  watches& w = conns_[i].watched;
  if (w.output >= 0) events_.remove(w.output);
  if (w.end >= 0) events_.remove(w.end);
  w.output = w.end = -1;
}

// While a command runs, its output and its end are waited for, whatever its caller
// does: each wakes the room, which takes the output or sees the end.
void waiting_room::watch_command(int i) {
  connection& c = conns_[i];
  if (c.st != state::running && c.st != state::draining) return;
  int out = c.reply->command_output_fd(), end = c.reply->command_end_fd();
  if (out >= 0 && events_.add(out, key_of(i, kOutput))) c.watched.output = out;
  if (end >= 0 && events_.add(end, key_of(i, kEnd))) c.watched.end = end;
}

// ---- limits

void waiting_room::expire(long long now) {
  end_strays();  // what commands left behind, ended as it comes up to the server
  for (int u = 0; u < used_count_; ++u) {
    const int i = used_[u];
    connection& c = conns_[i];
    auto released = [&] { return u >= used_count_ || used_[u] != i; };
    if (c.name_due >= 0 && now >= c.name_due) give_up_name(i);  // no name in time: "-Unknown-"
    if (c.st == state::arriving && now >= c.accepted + limits_.query.caller_ms) {
      receive(i);  // what came while the room was busy counts
      if (c.st == state::arriving && c.query.time_up() == query_arrival::verdict::silent) {
        errno = ETIMEDOUT;
        console_system_error("Recv()");  // silent for 30 s: no reply, no log line
        release(i);
      } else if (c.st == state::arriving) {
        arrived(i);  // what has arrived by now is the query
      }
    }
    if (!released() && (c.st == state::running || c.st == state::draining) &&
        c.reply->command_end_fd() < 0)
      advance(i);  // no descriptor tells the command's end: look at it now and then
    if (released() || c.st < state::replying) {
      if (released()) --u;
      continue;
    }
    const long long stuck = c.sending.up_at(limits_.query.caller_ms);
    if (now >= c.reply_end) {
      release(i);  // the rest of the reply is dropped; its command is ended
    } else if (stuck >= 0 && now >= stuck) {
      errno = ETIMEDOUT;
      console_system_error("Send()");  // 30 s of sending did not get it out
      caller_done(i);                  // the rest is dropped; its command runs on
    }
    if (released()) --u;
  }
}

// The earliest moment at which something is due without an event: a query's, a
// lookup's or a reply's time, a command to look at; -1 for none.
long long waiting_room::next_deadline(long long now) const {
  long long d = -1;
  auto sooner = [&d](long long t) {
    if (t >= 0 && (d < 0 || t < d)) d = t;
  };
  sooner(accept_paused_until_);
  sooner(quit_deadline_);
  if (strays_being_ended()) sooner(now + kStrayLookMs);
  for (int u = 0; u < used_count_; ++u) {
    const connection& c = conns_[used_[u]];
    sooner(c.name_due);
    if (c.st == state::arriving) sooner(c.accepted + limits_.query.caller_ms);
    if (c.st < state::replying) continue;
    sooner(c.reply_end);
    sooner(c.sending.up_at(limits_.query.caller_ms));
    if ((c.st == state::running || c.st == state::draining) && c.reply->command_end_fd() < 0)
      sooner(now + kCommandLookMs);
  }
  return d;
}

// ---- the end of a connection, and of the room

void waiting_room::release(int i) {
  connection& c = conns_[i];
  if (c.st == state::free) return;
  unwatch_command(i);
  if (c.st == state::queued) ready_.erase(i);
  if (c.st == state::waiting) waiting_.erase(i);
  if ((c.st == state::running || c.st == state::draining) &&
      c.reply->current() == reply_maker::state::command)
    give_back_place(i);
  // Only the local machine may stop the server; anyone else just gets the reply.
  const bool quit = c.reply && c.reply->file_name() == "Quit.USR" && is_loopback(c.peer.address);
  c.reply.reset();  // a command still running is ended
  c.held.clear();
  if (c.name_due >= 0 && lookups_) lookups_->forget(i);
  if (c.fd >= 0) {
    if (c.watched.socket_in) events_.remove(c.fd);
    close_socket(c.fd);
  }
  sources_.drop_connection(c.source);
  c.st = state::free;
  c.fd = c.source = -1;
  c.name_due = -1;
  c.peer = peer_info{};
  c.query = query_arrival{};
  c.sending = send_clock{};
  c.watched = watches{};
  for (int u = 0; u < used_count_; ++u)
    if (used_[u] == i) {
      used_[u] = used_[--used_count_];
      break;
    }
  free_[free_count_++] = i;
  if (quit && quit_deadline_ < 0) {
    // "Quit" has been answered: no one new comes in, queries not yet answered are
    // closed, and what still goes out gets its grace.
    quit_deadline_ = monotonic_ms() + limits_.quit_grace_ms;
    if (listening_watched_) events_.remove(listening_);
    listening_watched_ = false;
    for (int u = used_count_ - 1; u >= 0; --u)
      if (conns_[used_[u]].st < state::replying) release(used_[u]);
  }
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
