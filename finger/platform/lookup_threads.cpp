// The thread backend of name_lookups: a lookup function that blocks (the system's
// resolver), run on worker threads started as queries need them, up to a bound.
// Each worker takes one query at a time from the shared table; a worker stuck on a
// name server that never answers holds only itself.
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/lookup_backends.h"
#include "platform/lookup_table.h"

namespace {

// Threads, that is lookups waiting on name servers at once. A thread that waits
// costs little but its stack's address space, and the system's resolver gives up
// only after 10 s or more (5 s and 2 tries per name server by default): 64 lets 64
// addresses with never-answering zones be stuck at once and still leave a thread.
constexpr int kMaxThreads = 64;
// Queries in flight from one source: an IPv4 address asks one address at a time
// anyway; an IPv6 /64 has any number, and 4 of them is as far as it may hold threads.
constexpr int kPerSource = 4;

void signal_ready(int fd) {
  uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // Only a counter at its maximum fails, and then the descriptor is readable.
  }
}

// Everything the workers use. Shared with them: a worker still blocked in the
// resolver when the lookups are destroyed finds it there when it comes back.
struct shared {
  shared(int slots, lookup_function f)
      : table(slots, kMaxThreads, kPerSource, false), look_up(std::move(f)) {}
  ~shared() {
    if (ready >= 0) ::close(ready);
  }
  std::mutex lock;
  lookup_table table;
  lookup_function look_up;
  int ready = -1;
  bool stopping = false;
  struct worker {
    bool started = false;
    int query = -1;  // the query given to it, -1 while idle
    net_address address;
    std::condition_variable wake;
  } workers[kMaxThreads];
};

void work(std::shared_ptr<shared> s, int w);

// Hands queries that may start to idle workers, starting workers for them while
// fewer than kMaxThreads run. Called with the lock held.
void dispatch(const std::shared_ptr<shared>& s) {
  for (auto& k : s->workers) {
    if (k.query >= 0) continue;
    net_address a;
    int q = s->table.start_next(&a);
    if (q < 0) return;
    k.query = q;
    k.address = a;
    if (k.started) {
      k.wake.notify_one();
      continue;
    }
    try {
      std::thread(work, s, static_cast<int>(&k - s->workers)).detach();
      k.started = true;
    } catch (const std::system_error&) {
      // No thread to be had now: this lookup finds no name, rather than waiting on.
      k.query = -1;
      if (s->table.finish(q, false, std::string()) > 0) signal_ready(s->ready);
      return;
    }
  }
}

void work(std::shared_ptr<shared> s, int w) {
  // Signals are the event loop's business, never a lookup thread's.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  auto& k = s->workers[w];
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    k.wake.wait(hold, [&] { return k.query >= 0 || s->stopping; });
    if (s->stopping) return;
    int q = k.query;
    net_address a = k.address;
    hold.unlock();
    std::string name;
    bool found = s->look_up(a, &name);
    hold.lock();
    k.query = -1;
    if (s->stopping) return;
    if (s->table.finish(q, found, name) > 0) signal_ready(s->ready);
    dispatch(s);
  }
}

class thread_lookups final : public name_lookups {
 public:
  explicit thread_lookups(std::shared_ptr<shared> s) : s_(std::move(s)) {}
  ~thread_lookups() override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->stopping = true;
    for (auto& k : s_->workers) k.wake.notify_one();
  }
  void begin(int slot, const net_address& a) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    switch (s_->table.begin(slot, a)) {
      case lookup_table::begun::answered:
        signal_ready(s_->ready);
        break;
      case lookup_table::begun::joined:
        break;
      case lookup_table::begun::waiting:
        dispatch(s_);
        break;
    }
  }
  void forget(int slot) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->table.forget(slot);
  }
  bool take(int slot, bool* found, std::string* name) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    return s_->table.take(slot, found, name);
  }
  int ready_fd() const override { return s_->ready; }
  void drain() override {
    uint64_t n;
    while (::read(s_->ready, &n, sizeof n) > 0) {
    }
  }

 private:
  std::shared_ptr<shared> s_;
};

}  // namespace

std::unique_ptr<name_lookups> start_thread_lookups(int slots, lookup_function look_up) {
  auto s = std::make_shared<shared>(slots, std::move(look_up));
  s->ready = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->ready < 0) return nullptr;
  // One worker now, so that a system that gives no thread says so at once.
  try {
    std::lock_guard<std::mutex> hold(s->lock);
    std::thread(work, s, 0).detach();
    s->workers[0].started = true;
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return nullptr;
  }
  return std::make_unique<thread_lookups>(std::move(s));
}
