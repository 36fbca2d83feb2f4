// Seconds since 1970 as local date and time, in the zone the environment names.
#include <gtest/gtest.h>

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
    if (had_tz_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
  }
  bool had_tz_ = false;
  std::string saved_;
};

TEST_F(ClockTest, FollowsTheEnvironmentsZone) {
  const struct { const char* tz; int32_t seconds; LocalTime at; } cases[] = {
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

TEST_F(ClockTest, TodayIsAPlausibleDate) {
  ::setenv("TZ", "UTC0", 1);
  LocalTime t = clock_today();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
}

}  // namespace
