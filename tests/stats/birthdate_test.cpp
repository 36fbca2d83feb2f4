// Dates of birth against a given date: the age in whole years, the records left out
// of the age breakdown, the bands ages fall in, and the birthday test.
#include <gtest/gtest.h>

#include <cstdint>

#include "reports/bands.h"
#include "reports/birthdate.h"

namespace {

const CalendarDate k15March1996{1996, 3, 15};

TEST(Age, WholeYearsOnTheFifteenthOfMarch1996) {
  // clang-format off
  const struct { int16_t year; int8_t month, day; int32_t age; } cases[] = {
      {1970, 3, 15, 26},  // birthday today: the new age is reached
      {1970, 3, 16, 25},  // tomorrow
      {1970, 3, 14, 26},
      {1970, 4, 1, 25},   // a later month
      {1970, 2, 28, 26},
      {1996, 1, 1, 0},
      {1996, 12, 1, -1},  // born later this year
      {2000, 1, 1, -4},
      {0, 12, 31, 1995},  // no birth year, a later month: counted (band 11)
      {0, 3, 16, 1995},
  };
  // clang-format on
  for (const auto& c : cases) {
    int32_t age = age_on(k15March1996, c.year, c.month, c.day);
    EXPECT_EQ(c.age, age) << c.year << "-" << int(c.month) << "-" << int(c.day);
    EXPECT_FALSE(age_unknown(k15March1996, age));
  }
}

TEST(Age, NoBirthYearUpToTodayIsLeftOut) {
  const struct { int8_t month, day; } cases[] = {{0, 0}, {1, 1}, {3, 15}, {3, 1}};
  for (const auto& c : cases) {
    int32_t age = age_on(k15March1996, 0, c.month, c.day);
    EXPECT_EQ(1996, age);
    EXPECT_TRUE(age_unknown(k15March1996, age)) << int(c.month) << "-" << int(c.day);
  }
}

TEST(Age, BandsOfTheExamples) {
  EXPECT_EQ(2, band_of(age_on(k15March1996, 1970, 3, 15)));  // 26
  EXPECT_EQ(0, band_of(age_on(k15March1996, 1996, 12, 1)));  // -1
  EXPECT_EQ(10, band_of(age_on(k15March1996, 0, 12, 31)));   // 1995
}

TEST(Age, DoesNotWrapForAFarPastBirthYear) {
  // 1996 - (-32768) needs more than 16 bits; a wrapped age would land in band 1.
  EXPECT_EQ(34764, age_on(k15March1996, -32768, 1, 1));
}

TEST(Age, TwentyNinthOfFebruary) {
  const struct {
    CalendarDate today;
    int32_t age;
  } cases[] = {
      {{1996, 2, 29}, 16},
      {{1997, 2, 28}, 16},  // no 29th this year: the birthday is not reached yet
      {{1997, 3, 1}, 17},
      {{2000, 2, 29}, 20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.age, age_on(c.today, 1980, 2, 29))
        << c.today.year << "-" << c.today.month << "-" << c.today.day;
}

TEST(Birthday, MonthAndDayOnly) {
  // clang-format off
  const struct { CalendarDate today; int8_t month, day; bool listed; } cases[] = {
      {{1996, 2, 29}, 2, 29, true},
      {{1997, 2, 28}, 2, 29, false},
      {{1997, 3, 1}, 2, 29, false},
      {{1996, 3, 15}, 3, 15, true},
      {{1996, 3, 15}, 15, 3, false},  // day and month swapped
      {{1996, 3, 15}, 0, 0, false},   // no birth data
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(c.listed, birthday_today(c.today, c.month, c.day))
        << int(c.month) << "-" << int(c.day) << " on " << c.today.month << "-" << c.today.day;
}

}  // namespace
