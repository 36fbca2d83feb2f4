// poll_set over poll, event_set over epoll, and the stop signals.
#include "platform/sockets/poll.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace {

std::atomic<bool> g_stop{false};   // lock-free: set by the signal handler
std::atomic<int> g_listening{-1};  // shut down by the handler
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Async-signal-safe: an atomic store and shutdown(2).
void on_stop_signal(int) {
  g_stop = true;
  int fd = g_listening.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// The milliseconds left until `deadline` (monotonic ms, < 0: none), as poll and
// epoll take a time out: -1 for none.
int ms_until(long long deadline) {
  if (deadline < 0) return -1;
  long long left = deadline - monotonic_ms();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

uint32_t epoll_events(event_set::watch w) {
  return w == event_set::watch::reading   ? uint32_t{EPOLLIN}
         : w == event_set::watch::writing ? uint32_t{EPOLLOUT}
                                          : 0u;
}

}  // namespace

static_assert(sizeof(pollfd) == 8 && offsetof(pollfd, events) == 4 &&
              offsetof(pollfd, revents) == 6);

void catch_stop_signals(int listening) {
  g_listening = listening;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait returns with EINTR
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGHUP, SIG_IGN);      // nothing to reload; a closed terminal does not end it
  if (g_stop) on_stop_signal(0);  // a stop asked for before the socket was there
}

void forget_listening_socket() { g_listening = -1; }

bool stop_requested() { return g_stop; }

void request_stop() { on_stop_signal(0); }

void clear_stop() { g_stop = false; }

int poll_set::add(int fd, bool for_writing) {
  if (count_ == kCapacity) return -1;
  entries_[count_] = {fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  return count_++;
}

int poll_set::wait(long long deadline) {
  auto* fds = reinterpret_cast<pollfd*>(entries_);
  return ::poll(fds, static_cast<nfds_t>(count_), ms_until(deadline));
}

event_set::~event_set() {
  if (fd_ >= 0) ::close(fd_);
}

bool event_set::open() {
  fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  return fd_ >= 0;
}

bool event_set::add(int fd, int64_t key, watch w) {
  struct epoll_event e = {};
  e.events = epoll_events(w);
  e.data.u64 = static_cast<uint64_t>(key);
  return ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &e) == 0;
}

bool event_set::change(int fd, int64_t key, watch w) {
  struct epoll_event e = {};
  e.events = epoll_events(w);
  e.data.u64 = static_cast<uint64_t>(key);
  return ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &e) == 0;
}

void event_set::remove(int fd) {
  struct epoll_event e = {};  // ignored, but kernels before 2.6.9 wanted one
  ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, &e);
}

int event_set::wait(long long deadline) {
  struct epoll_event ready[kBatch];
  int n = ::epoll_wait(fd_, ready, kBatch, ms_until(deadline));
  for (int i = 0; i < n; ++i) keys_[i] = static_cast<int64_t>(ready[i].data.u64);
  return n;
}
