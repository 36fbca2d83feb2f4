// tapperd, the standalone build: its texts and options, and run_listener. It
// accepts callers as they come and reads their queries side by side; a caller's
// turn comes once its query has arrived, and queries are answered one at a time in
// that order, until "Quit" is asked for from the local machine.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banner.h"
#include "build.h"
#include "exit_status.h"
#include "options.h"
#include "platform/console.h"
#include "platform/lookup.h"
#include "platform/poll.h"
#include "platform/socket.h"
#include "query.h"

namespace {

constexpr int kBacklog = 128;
// Connections whose query is still arriving, or waiting for their turn, at most:
// in all, and from one caller address (an IPv6 caller by its /64 network, which
// one host usually has whole). 512 keeps every descriptor well inside the usual
// limit of 1024; 16 from one address is more than any real finger client opens at
// once, and leaves room for 31 other callers even when one fills its share.
constexpr int kSlots = kLookupSlots;
constexpr int kPerAddress = 16;
constexpr long long kLookupLimitMs = 5000;  // a reverse lookup that takes longer gives no name

const option_row kOptions[] = {
    kHelpOption,
    {"-s", option_kind::service, "\033[1;31mError:  Missing service name!\n\n"},
    {"-p", option_kind::protocol, "\033[1;31mError:  Missing protocol!\n"},
    kLogOption,
    kBeepOption,
};

[[noreturn]] void fail(const char* label, const char* message, int status) {
  console_system_error(label);
  console_write(2, message);
  std::exit(status);
}

uint16_t listening_port(const server_options& o) {
  if (o.service[0] >= '0' && o.service[0] <= '9') {
    uint32_t n = 0;
    for (const char* p = o.service; *p >= '0' && *p <= '9'; ++p) n = (n * 10 + (*p - '0')) & 0xFFFF;
    return static_cast<uint16_t>(n);
  }
  uint16_t port = 0;
  if (!service_port(o.service, o.protocol, &port)) {
    std::string m = "Error:  Service ";
    m += o.service;
    m += " is not available!\n";
    console_write(2, m);
    std::exit(kExitNoService);
  }
  return port;
}

// True when `a` and `b` count as one caller for the per-address cap.
bool same_caller(const net_address& a, const net_address& b) {
  if (a.family != b.family) return false;
  return std::memcmp(a.bytes, b.bytes, a.family == 4 ? 4 : 8) == 0;
}

// One accepted connection until its turn has come and gone.
struct slot {
  int fd = -1;
  net_address caller;
  uint64_t order = 0;           // accepted as the order-th connection: lower waited longer
  long long deadline = 0;       // the query must be complete by then (30 s after accept)
  long long lookup_deadline = 0;
  bool complete = false;        // the whole query has arrived
  bool looking_up = false;      // the reverse lookup has not answered yet
  bool queued = false;          // in the queue of queries to serve
  bool watched = false;         // in the event set: its query is awaited there
  bool has_host_name = false;
  std::string host_name;
  long got = 0;
  char query[kQueryCap + 1];
};

// The waiting room: a fixed table of connections, the indices of those in use, and
// the queries whose turn is due in the order they became complete.
class listener {
 public:
  listener(const server_options& o, int fd, bool wait_in_accept)
      : options_(o), listening_(fd), wait_in_accept_(wait_in_accept) {
    for (int i = kSlots - 1; i >= 0; --i) free_[free_count_++] = i;
    lookups_ = o.logging && start_lookups();
  }
  [[noreturn]] void run();

 private:
  static constexpr int64_t kListenKey = -1;  // event keys that are no slot index
  static constexpr int64_t kLookupKey = -2;
  void serve_ready();
  long long next_deadline() const;
  void accept_one();
  void take(int c, const net_address& caller);
  int evictable(const net_address* caller) const;
  void receive(int i);
  void receive_failed(int i, int err);
  void settle(int i);
  void check_ready(int i);
  void expire(long long now);
  void take_lookups();
  void serve(int i);
  void release(int i);
  [[noreturn]] void end(bool quit);

  const server_options& options_;
  int listening_;
  bool wait_in_accept_;  // a stop signal ends an accept that waits
  bool lookups_ = false;  // reverse lookups run off the serving turn
  slot slots_[kSlots];
  int free_[kSlots];
  int free_count_ = 0;
  int used_[kSlots];      // indices in use, in no particular order
  int used_count_ = 0;
  int ready_[kSlots];     // ring of indices whose turn is due
  int ready_head_ = 0, ready_count_ = 0;
  uint64_t next_order_ = 0;
  event_set events_;
};

void listener::run() {
  // The event set's descriptor is one that accepting callers needs: without it, no
  // caller could ever be made to wait for its query.
  if (!events_.open() || !events_.add(listening_, kListenKey) ||
      (lookups_ && !events_.add(lookup_signal_fd(), kLookupKey)))
    fail("Accept()", "Error accepting a connection!\n", kExitAccept);
  for (;;) {
    serve_ready();
    // With no one else to wait for, the wait for the next caller is the accept
    // itself: no wait on the event set first, and the caller comes straight back.
    if (used_count_ == 0 && wait_in_accept_) {
      if (stop_requested()) end(false);
      accept_one();
      continue;
    }
    int n = events_.wait(next_deadline());
    if (n < 0 && errno != EINTR) fail("Accept()", "Error accepting a connection!\n", kExitAccept);
    if (stop_requested()) end(false);
    // Connections already there first: their slots may be reused by the accepts.
    bool callers = false, lookups = false;
    for (int k = 0; k < n; ++k) {
      int64_t key = events_.key(k);
      if (key == kListenKey)
        callers = true;
      else if (key == kLookupKey)
        lookups = true;
      else if (slots_[key].watched)
        receive(static_cast<int>(key));
    }
    if (lookups) take_lookups();
    if (callers) accept_one();  // one is there: the accept does not wait
    if (used_count_ > 0) expire(monotonic_ms());
  }
}

// Answers the queries whose turn is due, in the order they became due.
void listener::serve_ready() {
  while (ready_count_ > 0) {
    int i = ready_[ready_head_];
    ready_head_ = (ready_head_ + 1) % kSlots;
    --ready_count_;
    serve(i);
    if (stop_requested()) end(false);
  }
}

// The earliest moment at which a waiting connection's time is up; -1 for none.
long long listener::next_deadline() const {
  long long deadline = -1;
  for (int u = 0; u < used_count_; ++u) {
    const slot& s = slots_[used_[u]];
    long long d = s.complete ? s.lookup_deadline : s.deadline;
    if (deadline < 0 || d < deadline) deadline = d;
  }
  return deadline;
}

// Accepts the next caller. Callers queued up behind it are accepted one per turn,
// each after the queries that became due before it.
void listener::accept_one() {
  for (;;) {
    net_address caller;
    int c = accept_caller(listening_, &caller);
    if (c < 0) {
      if (stop_requested()) end(false);  // the stop signal shut the socket down
      if (errno == ECONNABORTED) return;  // that caller has gone; the loop looks again
      // Out of descriptors: while connections wait, the one waiting longest makes
      // room; with none waiting, no descriptor will ever come back.
      if ((errno == EMFILE || errno == ENFILE) && used_count_ > 0) {
        int victim = evictable(nullptr);
        if (victim < 0) return;  // all due now: their descriptors come back at once
        release(victim);
        continue;
      }
      if ((errno == ENOBUFS || errno == ENOMEM) && used_count_ > 0) return;
      fail("Accept()", "Error accepting a connection!\n", kExitAccept);
    }
    return take(c, caller);
  }
}

// The connection to close for a newcomer from `caller` (nullptr: from anyone): the
// one from there that has waited longest, a query still arriving before a complete
// one; -1 when every candidate's query is already due.
int listener::evictable(const net_address* caller) const {
  int best = -1;
  for (int u = 0; u < used_count_; ++u) {
    const slot& s = slots_[used_[u]];
    if (s.queued || (caller && !same_caller(s.caller, *caller))) continue;
    if (best < 0) {
      best = used_[u];
      continue;
    }
    const slot& b = slots_[best];
    if ((s.complete < b.complete) || (s.complete == b.complete && s.order < b.order)) best = used_[u];
  }
  return best;
}

void listener::take(int c, const net_address& caller) {
  int from_caller = 0;
  for (int u = 0; u < used_count_; ++u) from_caller += same_caller(slots_[used_[u]].caller, caller);
  if (from_caller >= kPerAddress || free_count_ == 0) {
    int victim = evictable(from_caller >= kPerAddress ? &caller : nullptr);
    if (victim < 0) {  // all of them are about to be answered: the newcomer goes
      close_socket(c);
      return;
    }
    release(victim);
  }
  int i = free_[--free_count_];
  used_[used_count_++] = i;
  slot& s = slots_[i];
  long long now = monotonic_ms();
  s.fd = c;
  s.caller = caller;
  s.order = next_order_++;
  s.deadline = now + kCallerTimeoutSeconds * 1000LL;
  s.lookup_deadline = now + kLookupLimitMs;
  s.complete = s.queued = s.has_host_name = s.watched = false;
  s.host_name.clear();
  s.got = 0;
  s.looking_up = lookups_;
  if (lookups_) begin_lookup(i, caller);
  receive(i);  // the query is often there already: no wait for it
  if (s.fd >= 0 && !s.complete) {
    if (events_.add(c, i))
      s.watched = true;
    else
      release(i);  // no room to wait for it: as if the waiting room were full
  }
}

void listener::receive(int i) {
  slot& s = slots_[i];
  while (!s.complete) {
    long r = receive_now(s.fd, s.query + s.got, static_cast<std::size_t>(kQueryCap - s.got));
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      receive_failed(i, errno);
      return;
    }
    bool line_end = r > 0 && std::memchr(s.query + s.got, '\n', static_cast<std::size_t>(r));
    s.got += r;
    // A line feed, the cap, or the caller's half-close ends the query.
    if (r == 0 || line_end || s.got == kQueryCap) s.complete = true;
  }
  settle(i);
}

void listener::receive_failed(int i, int err) {
  errno = err;
  console_system_error("Recv()");
  if (!is_caller_error(err)) std::exit(kExitRecv);
  release(i);
}

// The query of slot `i` is complete: no more waiting for its bytes.
void listener::settle(int i) {
  slot& s = slots_[i];
  if (s.watched) {
    events_.remove(s.fd);
    s.watched = false;
  }
  check_ready(i);
}

// Queues the query of slot `i` once it has arrived and its caller's name is known.
void listener::check_ready(int i) {
  slot& s = slots_[i];
  if (!s.complete || s.looking_up || s.queued) return;
  s.queued = true;
  ready_[(ready_head_ + ready_count_) % kSlots] = i;
  ++ready_count_;
}

void listener::expire(long long now) {
  for (int u = 0; u < used_count_; ++u) {
    int i = used_[u];
    slot& s = slots_[i];
    if (!s.complete && now >= s.deadline) {
      if (s.got == 0) {
        receive_failed(i, ETIMEDOUT);  // silent for 30 s: no reply, no log line
        --u;                          // `used_` has moved its last entry here
        continue;
      }
      s.complete = true;  // what has arrived by now is the query
      settle(i);
    }
    if (s.complete && s.looking_up && now >= s.lookup_deadline) {
      forget_lookup(i);
      s.looking_up = false;
    }
    check_ready(i);
  }
}

void listener::take_lookups() {
  drain_lookup_signal();
  for (int u = 0; u < used_count_; ++u) {
    int i = used_[u];
    slot& s = slots_[i];
    if (s.looking_up && take_lookup(i, &s.has_host_name, &s.host_name)) {
      s.looking_up = false;
      check_ready(i);
    }
  }
}

void listener::serve(int i) {
  slot& s = slots_[i];
  peer_info peer;
  peer.address = s.caller;
  address_text(s.caller, peer.address_text, sizeof peer.address_text);
  if (options_.logging && !lookups_) s.has_host_name = reverse_lookup(s.caller, &s.host_name);
  peer.has_host_name = s.has_host_name;
  peer.host_name = std::move(s.host_name);
  query_result r = serve_arrived_query(s.fd, options_, peer, s.query, s.got);
  bool quit = r.file_name == "Quit.USR" && is_loopback(s.caller);
  release(i);
  // Only the local machine may stop the server; anyone else just gets the reply.
  if (quit) end(true);
}

void listener::release(int i) {
  slot& s = slots_[i];
  if (s.looking_up) forget_lookup(i);
  if (s.watched) events_.remove(s.fd);
  close_socket(s.fd);
  s.fd = -1;
  s.looking_up = s.queued = s.watched = false;
  for (int u = 0; u < used_count_; ++u)
    if (used_[u] == i) {
      used_[u] = used_[--used_count_];
      break;
    }
  free_[free_count_++] = i;
}

// Ends the server: after "Quit" with its status line, after a stop signal quietly;
// the listening socket and every waiting connection are closed first.
void listener::end(bool quit) {
  shut_down_on_stop(-1);
  close_socket(listening_);
  while (used_count_ > 0) release(used_[0]);
  if (quit) print_status("\033[0;37m Server ended successfully\n");
  std::exit(kExitOk);
}

[[noreturn]] void run_listener(const server_options& o) {
  uint16_t port = listening_port(o);
  bool stops_caught = catch_stop_signals();  // before any thread starts: they inherit the mask
  int fd = tcp_socket();
  if (fd < 0) fail("Socket()", "Error getting a socket!\n", kExitSocket);
  if (bind_any(fd, port) < 0) {
    int err = errno;
    console_system_error("Bind()");
    console_write(2, "Error binding a socket!\n");
    hint_if_port_needs_right(err, port);
    close_socket(fd);
    std::exit(kExitBind);
  }
  if (listen_on(fd, kBacklog) != 0) fail("Listen()", "Error listening for a connection!\n", kExitListen);
  // Where no thread takes the stop signals, the server never waits in accept.
  if (stops_caught) shut_down_on_stop(fd);
  static listener l(o, fd, stops_caught);  // the waiting room is large: not on the stack
  l.run();
}

}  // namespace

const BuildInfo kBuild = {
    "tapperd",
    FINGER_BANNER("Tapperd", "SERVER"),
    "\033[1;37mUSAGE:  tapperd\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] [-b]\r\n\n"
    "\033[1;33m-?\033[0;37m - Help screen (your looking at it!)\r\n"
    "\033[1;33m-s\033[0;37m - The Port # or Service name to bind to.\r\n"
    "\033[1;33m-p\033[0;37m - Protocol to use TCP or UDT.\r\n"
    "\033[1;33m-l\033[0;37m - Log output to file.\r\n"
    "\033[1;33m-b\033[0;37m - Beep each time somebody fingers ya.\r\n"
    "\033[0;37m",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
    false,
};

void serve(const server_options& options) { run_listener(options); }
