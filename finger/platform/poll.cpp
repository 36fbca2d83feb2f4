// poll_set over ppoll and event_set over epoll, with the stop signals open only
// while waiting.
#include "platform/poll.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>

namespace {

std::atomic<bool> g_stop{false};  // lock-free: set by a handler and by a thread
std::atomic<int> g_shut_down{-1};
bool g_catching = false;
sigset_t g_stop_set;   // SIGTERM and SIGINT
sigset_t g_wait_mask;  // the mask while waiting: the stop signals open
pthread_t g_waiter;    // the thread that waits with the stop signals open

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_stop_signal(int) { g_stop = true; }

// Takes the stop signals that arrive while the waiting thread has them blocked:
// sets the flag, shuts the listening socket down (an accept returns at once), and
// hands the signal on to the waiting thread, where it ends its next wait.
void* stop_signal_thread(void*) {
  for (;;) {
    int sig = 0;
    if (::sigwait(&g_stop_set, &sig) != 0) continue;
    g_stop = true;
    int fd = g_shut_down.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    ::pthread_kill(g_waiter, sig);
  }
  return nullptr;
}

// The milliseconds left until `deadline` (monotonic ms, < 0: none), as epoll takes
// a time out: -1 for none.
int ms_until(long long deadline) {
  if (deadline < 0) return -1;
  long long left = deadline - monotonic_ms();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

}  // namespace

static_assert(sizeof(pollfd) == 8 && offsetof(pollfd, events) == 4 && offsetof(pollfd, revents) == 6);

long long monotonic_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool catch_stop_signals() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait returns with EINTR
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGHUP, SIG_IGN);  // nothing to reload; a closed terminal does not end it
  sigemptyset(&g_stop_set);
  sigaddset(&g_stop_set, SIGTERM);
  sigaddset(&g_stop_set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &g_stop_set, &g_wait_mask);
  sigdelset(&g_wait_mask, SIGTERM);
  sigdelset(&g_wait_mask, SIGINT);
  g_catching = true;
  g_waiter = ::pthread_self();
  pthread_t t;
  int e = ::pthread_create(&t, nullptr, stop_signal_thread, nullptr);
  if (e != 0) {
    errno = e;
    return false;
  }
  ::pthread_detach(t);
  return true;
}

void shut_down_on_stop(int fd) { g_shut_down = fd; }

bool stop_requested() { return g_stop; }

void reset_signals_for_child() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGHUP, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
}

int poll_set::add(int fd, bool for_writing) {
  if (count_ == kCapacity) return -1;
  entries_[count_] = {fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  return count_++;
}

int poll_set::wait(long long deadline) {
  if (stop_requested()) {
    errno = EINTR;
    return -1;
  }
  struct timespec t;
  struct timespec* timeout = nullptr;
  if (deadline >= 0) {
    long long left = deadline - monotonic_ms();
    if (left < 0) left = 0;
    t.tv_sec = static_cast<time_t>(left / 1000);
    t.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
    timeout = &t;
  }
  auto* fds = reinterpret_cast<pollfd*>(entries_);
  return ::ppoll(fds, static_cast<nfds_t>(count_), timeout, g_catching ? &g_wait_mask : nullptr);
}

event_set::~event_set() {
  if (fd_ >= 0) ::close(fd_);
}

bool event_set::open() {
  fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  return fd_ >= 0;
}

bool event_set::add(int fd, int64_t key) {
  struct epoll_event e = {};
  e.events = EPOLLIN;
  e.data.u64 = static_cast<uint64_t>(key);
  return ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &e) == 0;
}

void event_set::remove(int fd) {
  struct epoll_event e = {};  // ignored, but kernels before 2.6.9 wanted one
  ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, &e);
}

int event_set::wait(long long deadline) {
  if (stop_requested()) {
    errno = EINTR;
    return -1;
  }
  struct epoll_event ready[kBatch];
  int n = ::epoll_pwait(fd_, ready, kBatch, ms_until(deadline), g_catching ? &g_wait_mask : nullptr);
  for (int i = 0; i < n; ++i) keys_[i] = static_cast<int64_t>(ready[i].data.u64);
  return n;
}
