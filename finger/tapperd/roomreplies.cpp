// The waiting room's replies (waitingroom.h): each made and sent as its caller takes
// it, beside the others, with its commands' output kept as the commands write it; and
// the places for commands, given as next_command_place (sources.h) says.
#include "tapperd/waitingroom.h"

#include <cerrno>

#include "platform/console/console.h"
#include "platform/sockets/clock.h"
#include "platform/sockets/socket.h"

// Gives the queries that arrived their turns, in the order they arrived.
void waiting_room::serve_queued() {
  while (!ready_.empty() && !stop_requested()) {
    int i = ready_.pop();
    connection& c = conns_[i];
    c.st = state::replying;
    c.reply = std::make_unique<reply_maker>(options_, c.peer, log_, c.query.bytes(),
                                            c.query.length(), &infos_);
    c.reply_end = monotonic_ms() + limits_.query.reply_ms;
    advance(i);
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
  std::size_t sent = 0;
  unwatch_command(i);  // the reply may close its command's descriptors
  for (;;) {
    const bool output_came = keep_output(i);
    if (c.st == state::draining) {
      if (c.reply->current() == reply_maker::state::made) return release(i);
      break;  // no caller: its command's output or end is awaited
    }
    if (!c.held.empty()) {
      if (!send_held(i, &sent)) {
        caller_done(i);
        if (c.st == state::free) return;
        break;  // draining: its command runs on
      }
      if (!c.held.empty()) break;  // for the caller, or for the next turn
    }
    if (c.reply->current() == reply_maker::state::made) return release(i);
    if (sent >= kTurnBytes) break;  // the socket takes more: in the next turn
    if (c.st == state::running) {
      if (!output_came) break;  // its output is not there yet
    } else if (c.reply->current() == reply_maker::state::command_due) {
      grant_command(i);
      if (c.st == state::waiting) break;  // for a place
    } else {
      c.reply->make(c.held, hold_now());
    }
  }
  if (c.st != state::draining) {
    const bool more = !c.held.empty() || sent >= kTurnBytes;
    watch_socket(i, more ? event_set::watch::writing : event_set::watch::nothing);
  }
  watch_command(i);
}

// Keeps the output slot `i`'s command has written by now for its caller (or drops it,
// draining), whatever the caller has taken; true when some came. Once the command has
// ended its place is given back.
bool waiting_room::keep_output(int i) {
  connection& c = conns_[i];
  if (c.st != state::running && c.st != state::draining) return false;
  const std::size_t before = c.held.size();
  if (c.reply->keep_output(c.held, hold_now()) != reply_maker::state::command) {
    give_back_place(i);
    if (c.st == state::running) c.st = state::replying;
  }
  return c.held.size() != before;
}

// Sends what slot `i` holds as far as its socket takes it now and the turn allows
// (`*sent` counts it); the caller's send clock runs while its socket takes no more.
// False when the caller has gone ("Send()" reported: it gets nothing more).
bool waiting_room::send_held(int i, std::size_t* sent) {
  connection& c = conns_[i];
  bool full = false;
  while (!c.held.empty() && *sent < kTurnBytes && !full) {
    const std::size_t front = c.held.front();
    long n = send_now(c.fd, c.held.data(), front);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      console_system_error("Send()");
      return false;
    }
    if (n > 0) {
      c.held.consume(static_cast<std::size_t>(n));
      *sent += static_cast<std::size_t>(n);
    }
    full = n < static_cast<long>(front);
  }
  if (full)
    c.sending.caller_waits(monotonic_ms());
  else if (c.sending.running())
    c.sending.caller_took(monotonic_ms());
  return true;
}

// The caller of slot `i` takes nothing more: it has gone, or its 30 s of sending are
// up. A command that runs is left to its end (draining); else the connection closes.
void waiting_room::caller_done(int i) {
  connection& c = conns_[i];
  if (c.st != state::running) return release(i);
  c.reply->drop_rest();
  c.held.clear();
  unwatch_socket(i);
  close_socket(c.fd);
  c.fd = -1;
  c.sending = send_clock{};
  c.st = state::draining;
}

// ---- places for commands

// Slot `i`'s reply has come to a command: it waits for a place, and takes the next
// free one when it is the reply that comes first for it.
void waiting_room::grant_command(int i) {
  connection& c = conns_[i];
  if (c.st != state::waiting) {
    c.st = state::waiting;
    waiting_.push(i);
  }
  if (next_place() == i) take_place(i);
}

// The waiting reply that the next free place goes to (next_command_place); -1 when no
// place is free, or none may have it.
int waiting_room::next_place() const {
  if (commands_running_ >= limits_.commands || waiting_.empty()) return -1;
  int running[kRoomSlots];
  for (int k = 0; k < waiting_.size(); ++k)
    running[k] = sources_.commands(conns_[waiting_[k]].source);
  int k = next_command_place(running, waiting_.size(), limits_.commands_per_source);
  return k < 0 ? -1 : waiting_[k];
}

// Slot `i` leaves the waiting replies and starts its command in a place (unless the
// command cannot be started: its reply then goes on).
void waiting_room::take_place(int i) {
  connection& c = conns_[i];
  waiting_.erase(i);
  c.st = state::replying;
  c.reply->start_command();
  if (c.reply->current() != reply_maker::state::command) return;
  c.st = state::running;
  ++commands_running_;
  sources_.add_command(c.source);
}

// The place of slot `i`'s command, once the command has ended.
void waiting_room::give_back_place(int i) {
  --commands_running_;
  sources_.drop_command(conns_[i].source);
}

// The free places to the waiting replies, one by one as next_command_place says.
void waiting_room::grant_waiting() {
  for (int i = next_place(); i >= 0; i = next_place()) {
    take_place(i);
    advance(i);
  }
}
