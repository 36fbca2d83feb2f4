// tapperdi's whole answer to its one caller: the query received, the reply made and
// sent, its commands run, each wait within the query's limits.
#include "tapperdi/answer.h"

#include <cerrno>

#include "platform/console/console.h"
#include "platform/sockets/clock.h"
#include "platform/sockets/poll.h"
#include "shared/options.h"
#include "shared/querylog.h"
#include "shared/reply.h"

namespace {

// Receives the query by the arrival rule within `limit_ms`. False with errno when the
// receive fails (ETIMEDOUT: nothing came in time).
bool receive_whole_query(int socket, query_arrival& q, long long limit_ms) {
  const long long deadline = monotonic_ms() + limit_ms;
  poll_set wait;
  wait.add(socket);
  while (q.current() == query_arrival::verdict::waiting) {
    long r = receive_now(socket, q.space(), q.space_left());
    if (r > 0) {
      q.received(static_cast<std::size_t>(r));
    } else if (r == 0) {
      q.closed();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    } else if (wait.wait(deadline) == 0 && monotonic_ms() >= deadline) {
      if (q.time_up() == query_arrival::verdict::silent) {
        errno = ETIMEDOUT;
        return false;
      }
    }
  }
  return true;
}

// Sends what is held, within `end` and what is left of the caller's time for sending
// (the time spent waiting on the caller counts to `clock`). False once the rest of the
// reply is to be dropped (reported).
bool send_held(int socket, held_bytes& out, send_clock& clock, long long caller_ms, long long end) {
  const long long start = monotonic_ms();
  clock.caller_waits(start);  // a blocking send: all of it counts
  const long long deadline = clock.up_at(caller_ms);
  bool sent = send_within(socket, out.data(), out.front(), deadline < end ? deadline : end);
  clock.caller_took(monotonic_ms());
  out.clear();
  if (sent) return true;
  int e = errno;
  console_system_error("Send()");
  // A caller that has gone, or did not read in time, gets nothing more; after
  // another failure the reply goes on.
  return !(is_caller_error(e) || e == EINTR);
}

// Waits until the running command has output or has ended, or `end` has passed.
void wait_for_command(const reply_maker& reply, long long end) {
  poll_set wait;
  if (reply.command_output_fd() >= 0) wait.add(reply.command_output_fd());
  if (reply.command_end_fd() >= 0) wait.add(reply.command_end_fd());
  // Without a descriptor for the command's end, look at it ten times a second.
  long long until = reply.command_end_fd() >= 0 ? end : monotonic_ms() + 100;
  wait.wait(until < end ? until : end);
}

// The caller takes nothing more: a command that runs is left to run to its end within
// the reply's time, its output read and dropped, so that it never blocks on a full
// pipe and what it does at its end is done.
void run_out(reply_maker& reply, long long end) {
  reply.drop_rest();
  held_bytes none;
  while (reply.current() == reply_maker::state::command && monotonic_ms() < end) {
    if (reply.make(none, kReplyHold) == reply_maker::state::command) wait_for_command(reply, end);
  }
}

}  // namespace

query_result serve_query(int socket, const server_options& options, const peer_info& peer,
                         const query_limits& limits) {
  query_arrival q;
  if (!receive_whole_query(socket, q, limits.caller_ms)) {
    int e = errno;
    console_system_error("Recv()");
    query_result result;
    result.outcome =
        is_caller_error(e) ? query_outcome::caller_failed : query_outcome::receive_failed;
    return result;
  }
  return answer_query(socket, options, peer, q.bytes(), q.length(), limits);
}

query_result answer_query(int socket, const server_options& options, const peer_info& peer,
                          const char* query, long length, const query_limits& limits) {
  query_log log(options.logging ? options.log_file : nullptr);
  reply_maker reply(options, peer, log, query, length);
  query_result result;
  result.file_name = reply.file_name();
  const long long end = monotonic_ms() + limits.reply_ms;
  send_clock sending;
  held_bytes out;
  for (;;) {
    reply_maker::state s = reply.make(out, kReplyHold);
    long long now = monotonic_ms();
    if (now >= end) break;  // the reply's time is up: the rest is dropped
    if (!out.empty()) {
      if (send_held(socket, out, sending, limits.caller_ms, end)) continue;
      run_out(reply, end);
      break;
    }
    if (s == reply_maker::state::made) return result;
    if (s == reply_maker::state::command_due) {
      reply.start_command();
    } else if (s == reply_maker::state::command) {
      wait_for_command(reply, end);
    }
  }
  reply.cut();
  return result;
}
