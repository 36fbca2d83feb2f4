// Dates for the reports, in the time zone of the environment (TZ; UTC when none).
#include "platform/clock.h"

#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// localtime_r need not look at TZ again, and tzset rereads the zone file: do it only
// when TZ has changed, not once per user-list row.
void zone_from_environment() {
  static bool known = false;
  static std::string last;
  const char* tz = ::getenv("TZ");
  std::string now = tz ? std::string(1, '=') + tz : std::string();
  if (known && now == last) return;
  ::tzset();
  last = std::move(now);
  known = true;
}

LocalTime from_tm(const struct tm& t) {
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                   t.tm_min,         t.tm_sec,     t.tm_wday};
}

LocalTime local(time_t t) {
  struct tm parts {};
  zone_from_environment();
  if (!::localtime_r(&t, &parts)) return LocalTime{1970, 1, 1, 0, 0, 0, 4};
  return from_tm(parts);
}

}  // namespace

LocalTime clock_today() { return local(::time(nullptr)); }

LocalTime clock_local(int32_t seconds) { return local(time_t(seconds)); }
