// The beep through the Linux console's tone ioctl, or a BEL on another terminal.
#include "platform/beep.h"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/poll.h"

namespace {

// The clock of the PC's programmable interval timer, which drives the speaker: a
// tone is given as this clock divided by its frequency.
constexpr int kPcTimerHz = 1193180;
constexpr long long kBeepMs = 100;  // the three tones in all

void tone(int hz, int ms) {
  ::ioctl(1, KDMKTONE, (ms << 16) | (kPcTimerHz / hz));
  struct timespec t = {0, ms * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void three_tones() {
  tone(1600, 50);
  tone(800, 25);
  tone(1600, 25);
}

bool on_virtual_console() {
  char type = 0;
  return ::ioctl(1, KDGKBTYPE, &type) == 0;
}

// The thread that plays the tones for a server that must not wait for them. Made once
// and never destroyed: it may still be playing while the process ends.
struct player {
  std::mutex lock;
  std::condition_variable asked;
  bool pending = false;
  player() {
    std::thread([this] {
      sigset_t all;  // signals are the server's business, never this thread's
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        asked.wait(hold, [this] { return pending; });
        hold.unlock();
        three_tones();
        hold.lock();
        pending = false;  // beeps asked for meanwhile were this one
      }
    }).detach();
  }
};

}  // namespace

void beep_three_tones(bool wait) {
  static const bool console = on_virtual_console();
  if (console) {
    if (wait) return three_tones();
    static player& p = *new player;
    std::lock_guard<std::mutex> hold(p.lock);
    p.pending = true;
    p.asked.notify_one();
    return;
  }
  static std::atomic<long long> last{-kBeepMs};
  long long now = monotonic_ms();
  if (!::isatty(1) || (!wait && now - last < kBeepMs)) return;
  last = now;
  if (::write(1, "\a", 1) < 0) {
    // A console that cannot take one byte gets no beep: never a failed query.
  }
}
