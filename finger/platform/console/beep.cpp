// The beep through the Linux console's tone ioctl, or a BEL on another terminal.
#include "platform/console/beep.h"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// The clock of the PC's programmable interval timer, which drives the speaker: a
// tone is given as this clock divided by its frequency.
constexpr int kPcTimerHz = 1193180;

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

// Writes `n` BEL bytes to the terminal; what it does not take is dropped.
void write_bels(unsigned long long n) {
  char bels[64];
  std::memset(bels, '\a', sizeof bels);
  while (n > 0) {
    std::size_t piece = n < sizeof bels ? static_cast<std::size_t>(n) : sizeof bels;
    ssize_t w = ::write(1, bels, piece);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a console that takes no byte gets no beep: never a failed query
    n -= static_cast<unsigned long long>(w);
  }
}

// The thread that makes the beeps for a server that must not wait for them. Made once
// and never destroyed: it may still be playing while the process ends.
struct player {
  std::mutex lock;
  std::condition_variable asked;
  bool tones = false;           // the console's tones asked for
  unsigned long long bels = 0;  // BEL bytes asked for and not written yet
  player() {
    std::thread([this] {
      sigset_t all;  // signals are the server's business, never this thread's
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        asked.wait(hold, [this] { return tones || bels > 0; });
        const bool play = tones;
        const unsigned long long n = bels;
        bels = 0;
        hold.unlock();
        if (play) three_tones();
        write_bels(n);
        hold.lock();
        if (play) tones = false;  // tones asked for meanwhile were these
      }
    }).detach();
  }
};

}  // namespace

void beep_three_tones(bool wait) {
  static const bool console = on_virtual_console();
  static const bool terminal = console || ::isatty(1);
  if (!terminal) return;
  if (wait) return console ? three_tones() : write_bels(1);
  static player& p = *new player;
  std::lock_guard<std::mutex> hold(p.lock);
  if (console)
    p.tones = true;
  else
    ++p.bels;
  p.asked.notify_one();
}
