// The clocks: the monotonic one that deadlines are kept in, and those a reply shows,
// the local time (directive T, the log line) and the milliseconds since boot
// (directive U).
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds of the monotonic clock, for deadlines.
long long monotonic_ms();

// Milliseconds since boot (CLOCK_BOOTTIME), modulo 2^32.
uint32_t milliseconds_since_boot();

// `t` (a time localtime gave) as asctime forms it ("%.3s %.3s%3d %.2d:%.2d:%.2d
// %d\n") without its line end, in `out` (room for 64 bytes); formed by hand, as it
// is made for every query that asks for the time. A year that asctime's 26 bytes
// cannot hold (past 9999, before -999) gives an empty text, as asctime gives none.
void ctime_text(const std::tm& t, char* out);

// The local time for one query: its text as ctime gives it, without the newline.
// The time zone is read once, when the text is first asked for (not for every
// template line, as ctime would), so a new zone applies from the next query on.
class local_clock {
 public:
  // The current time's text, formed again only when the second has changed; valid
  // until the next call.
  const char* now_text();

 private:
  bool zone_read_ = false;
  std::time_t second_ = 0;
  char text_[64] = {};  // empty until first formed
};
