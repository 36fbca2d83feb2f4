// The beep through the Linux console's tone ioctl, or a BEL on another terminal.
#include "platform/beep.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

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

}  // namespace

void beep_three_tones() {
  char type = 0;
  if (::ioctl(1, KDGKBTYPE, &type) == 0) {
    tone(1600, 50);
    tone(800, 25);
    tone(1600, 25);
  } else if (::isatty(1)) {
    if (::write(1, "\a", 1) < 0) {
      // A console that cannot take one byte gets no beep: never a failed query.
    }
  }
}
