// Seconds since 1970, and today, as local date and time in the zone the environment
// names.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace {

class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
  }
  bool had_tz_ = false;
  std::string saved_;
};

TEST_F(ClockTest, FollowsTheEnvironmentsZone) {
  const struct {
    const char* tz;
    int32_t seconds;
    LocalTime at;
  } cases[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0, 4}},
      {"UTC0", 820367999, {1995, 12, 30, 23, 59, 59, 6}},
      {"XXX-2", 820367999, {1995, 12, 31, 1, 59, 59, 0}},  // two hours east
      {"XXX5", 0, {1969, 12, 31, 19, 0, 0, 3}},
      {"UTC0", -2147483647 - 1, {1901, 12, 13, 20, 45, 52, 5}},
      {"UTC0", 2147483647, {2038, 1, 19, 3, 14, 7, 2}},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    LocalTime t = clock_local(c.seconds);
    EXPECT_EQ(c.at.year, t.year) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.month, t.month) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.day, t.day) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.hour, t.hour) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.minute, t.minute) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.second, t.second) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.at.weekday, t.weekday) << c.tz << " " << c.seconds;
  }
}

// Today is the system clock's time in the zone TZ names: read between two readings
// of the clock, it lies between them once the zone's offset is taken off.
TEST_F(ClockTest, TodayIsTheSystemClockInTheEnvironmentsZone) {
  const struct {
    const char* tz;
    long east;
  } zones[] = {{"UTC0", 0}, {"XXX-2", 2 * 3600}, {"XXX5", -5 * 3600}};
  for (const auto& z : zones) {
    ::setenv("TZ", z.tz, 1);
    const time_t before = ::time(nullptr);
    const LocalTime t = clock_today();
    const time_t after = ::time(nullptr);
    struct tm parts {};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    const time_t utc = ::timegm(&parts) - z.east;  // timegm also sets tm_wday
    EXPECT_LE(before, utc) << z.tz;
    EXPECT_GE(after, utc) << z.tz;
    EXPECT_EQ(parts.tm_wday, t.weekday) << z.tz;
  }
}

}  // namespace
