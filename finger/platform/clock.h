// The clocks a reply shows: the local time (directive T, the log line) and the
// milliseconds since boot (directive U).
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since boot (CLOCK_BOOTTIME), modulo 2^32.
uint32_t milliseconds_since_boot();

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
