// The boot clock and the local time text.
#include "platform/clock.h"

#include <cstring>
#include <ctime>

uint32_t milliseconds_since_boot() {
  struct timespec t;
  if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0;
  uint64_t ms = static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps after about 49.7 days, as the count always has
}

const char* local_clock::now_text() {
  std::time_t now = std::time(nullptr);
  if (now == second_ && text_[0] != '\0') return text_;
  if (!zone_read_) {
    ::tzset();
    zone_read_ = true;
  }
  second_ = now;
  std::tm parts;
  if (!::localtime_r(&now, &parts) || !::asctime_r(&parts, text_)) {
    text_[0] = '\0';
    return text_;
  }
  std::size_t n = std::strlen(text_);
  if (n > 0) text_[n - 1] = '\0';  // the newline
  return text_;
}
