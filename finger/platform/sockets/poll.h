// Waiting on descriptors with a deadline (monotonic ms, clock.h), and the stop signals
// (SIGTERM, SIGINT) that end tapperd cleanly wherever it waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sockets/clock.h"  // monotonic_ms, the clock of the deadlines

// Makes SIGTERM and SIGINT set the stop flag and shut `listening` down, instead of
// ending the process, and SIGHUP be ignored. Shutting the listening socket down wakes
// whatever waits for callers, at once and without a race: an accept returns, and the
// event set that holds the socket finds it readable; any other wait returns EINTR.
void catch_stop_signals(int listening);
// From now on the stop signals shut nothing down (the listening socket is about to
// be closed, and its number may be reused).
void forget_listening_socket();
// True once SIGTERM or SIGINT has arrived, or request_stop() was called.
bool stop_requested();
// What a stop signal does, without one; and the stop forgotten again (for a process
// that runs one server after another, as the tests do).
void request_stop();
void clear_stop();

// A few descriptors to wait on, refilled before each wait: for waits on one
// connection or one pipe.
class poll_set {
 public:
  static constexpr int kCapacity = 4;  // a connection, or a pipe and a process
  void clear() { count_ = 0; }
  // Adds `fd` to wait for reading (or writing); returns its index, -1 when full.
  int add(int fd, bool for_writing = false);
  int size() const { return count_; }
  // Waits until a descriptor is ready, `deadline` (monotonic ms, < 0: none) has
  // passed or a signal has arrived. Returns the number ready, 0 on time out, -1 with
  // errno (EINTR after a signal).
  int wait(long long deadline);
  // After wait: the descriptor is readable (or writable), or in error or hung up
  // (so the next read or write tells).
  bool ready(int index) const { return entries_[index].revents != 0; }

 private:
  struct entry {  // laid out as struct pollfd
    int fd;
    short events;
    short revents;
  };
  entry entries_[kCapacity];
  int count_ = 0;
};

// Descriptors registered once and waited on until they are taken out again (epoll,
// level-triggered): for the waiting room, whose descriptors mostly stay the same from
// one wait to the next, so no wait rebuilds or rescans a list. Each descriptor comes
// back with the key it was added with.
class event_set {
 public:
  enum class watch { nothing, reading, writing };
  event_set() = default;
  event_set(const event_set&) = delete;
  event_set& operator=(const event_set&) = delete;
  ~event_set();
  // Makes the set (close-on-exec); false with errno on failure.
  bool open();
  // Waits for `fd` as `w` says from now on (readable: also hung up or in error);
  // false with errno on failure.
  bool add(int fd, int64_t key, watch w = watch::reading);
  bool change(int fd, int64_t key, watch w);
  // Stops waiting for `fd`; call before the descriptor is closed.
  void remove(int fd);
  // Waits as poll_set::wait does; then key(0 .. result-1) are the keys of the
  // descriptors ready, at most kBatch of them (the rest come with the next wait).
  static constexpr int kBatch = 256;
  int wait(long long deadline);
  int64_t key(int index) const { return keys_[index]; }

 private:
  int fd_ = -1;
  int64_t keys_[kBatch];
};
