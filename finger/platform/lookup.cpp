// The lookup pool: worker threads, a table of requests under one lock, and an
// eventfd that tells the event loop that answers are in.
#include "platform/lookup.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr int kWorkers = 8;  // lookups waiting on name servers at the same time

enum class state : unsigned char { idle, queued, running, done };

struct request {
  state st = state::idle;
  uint32_t generation = 0;  // told apart from a later request of the same slot
  uint64_t order = 0;       // queued first, looked up first
  net_address address;
  bool found = false;
  std::string name;
};

// The pool's shared state. It is made once and never destroyed: worker threads
// may still wait on it, or on a name server, while the process ends.
struct pool {
  std::mutex lock;
  std::condition_variable work;
  request requests[kLookupSlots];
  uint64_t next_order = 0;
  int queued = 0;
};
pool& g = *new pool;
std::mutex& g_lock = g.lock;
std::condition_variable& g_work = g.work;
request (&g_requests)[kLookupSlots] = g.requests;
uint64_t& g_next_order = g.next_order;
int& g_queued = g.queued;
int g_signal = -1;
bool g_started = false;

// The queued request waiting longest, or -1.
int next_queued() {
  int best = -1;
  for (int i = 0; i < kLookupSlots; ++i)
    if (g_requests[i].st == state::queued && (best < 0 || g_requests[i].order < g_requests[best].order))
      best = i;
  return best;
}

void worker() {
  // Signals are the event loop's business, never a lookup thread's.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> hold(g_lock);
  for (;;) {
    g_work.wait(hold, [] { return g_queued > 0; });
    int slot = next_queued();
    request& r = g_requests[slot];
    r.st = state::running;
    --g_queued;
    uint32_t generation = r.generation;
    net_address a = r.address;
    hold.unlock();
    std::string name;
    bool found = reverse_lookup(a, &name);
    hold.lock();
    if (r.generation == generation && r.st == state::running) {
      r.st = state::done;
      r.found = found;
      r.name = std::move(name);
      uint64_t one = 1;
      if (::write(g_signal, &one, sizeof one) < 0) {
        // The counter cannot overflow here; nothing else can fail.
      }
    }
  }
}

}  // namespace

bool start_lookups() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_started) return true;
  g_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_signal < 0) return false;
  int running = 0;
  for (int i = 0; i < kWorkers; ++i) {
    try {
      std::thread(worker).detach();
      ++running;
    } catch (const std::system_error&) {
      break;
    }
  }
  g_started = running > 0;
  return g_started;
}

void begin_lookup(int slot, const net_address& a) {
  std::lock_guard<std::mutex> hold(g_lock);
  request& r = g_requests[slot];
  if (r.st == state::queued) --g_queued;
  ++r.generation;
  r.st = state::queued;
  r.order = g_next_order++;
  r.address = a;
  r.found = false;
  r.name.clear();
  ++g_queued;
  g_work.notify_one();
}

void forget_lookup(int slot) {
  std::lock_guard<std::mutex> hold(g_lock);
  request& r = g_requests[slot];
  if (r.st == state::queued) --g_queued;
  ++r.generation;
  r.st = state::idle;
}

int take_lookup(int slot, bool* found, std::string* name) {
  std::lock_guard<std::mutex> hold(g_lock);
  request& r = g_requests[slot];
  if (r.st != state::done) return 0;
  *found = r.found;
  if (r.found) *name = r.name;
  return 1;
}

int lookup_signal_fd() { return g_signal; }

void drain_lookup_signal() {
  uint64_t n;
  while (::read(g_signal, &n, sizeof n) > 0) {
  }
}
