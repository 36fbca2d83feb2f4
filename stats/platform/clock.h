// Today's date and the conversion of a time in seconds to local date and time (the
// time zone of the environment's TZ, UTC when none is configured).
#pragma once

#include <cstdint>

struct LocalTime {
  int year;   // e.g. 1995
  int month;  // 1..12
  int day;    // 1..31
  int hour, minute, second;
  int weekday;  // 0 = Sunday
};

// Today's local date (the time of day too).
LocalTime clock_today();

// `seconds` since 1970-01-01 00:00 UTC as local time.
LocalTime clock_local(int32_t seconds);
