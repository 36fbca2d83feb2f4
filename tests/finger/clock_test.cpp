// The time text of directive T and the query log, formed by hand: the same text as
// asctime's, without its line end, for every month, weekday and day, at the edges
// of the day and of the years.
#include "platform/sockets/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// asctime's text without its line end; "" where it gives none.
std::string by_asctime(const std::tm& t) {
  char text[64];
  if (!asctime_r(&t, text)) return "";
  std::string s = text;
  return s.substr(0, s.size() - 1);
}

TEST(CtimeText, IsAsctimesText) {
  int checked = 0;
  // Every seventh day from 1969 to 2098 and every day of 2098, at a time that moves
  // through the day; then the edges of the years asctime can show.
  for (long long day = -366; day < 48000; day += (day > 47000 ? 1 : 7)) {
    std::time_t at = static_cast<std::time_t>(day * 86400 + (day * 7919) % 86400);
    std::tm t;
    ASSERT_TRUE(gmtime_r(&at, &t));
    char text[64];
    ctime_text(t, text);
    ASSERT_EQ(by_asctime(t), text) << at;
    ++checked;
  }
  for (std::time_t at :
       {std::time_t(253402300799), std::time_t(253402300800), std::time_t(-62135596800),
        std::time_t(-62167219200 - 86400), std::time_t(-93692592000)}) {
    std::tm t;
    ASSERT_TRUE(gmtime_r(&at, &t));
    char text[64];
    ctime_text(t, text);
    EXPECT_EQ(by_asctime(t), text) << at;
  }
  EXPECT_GT(checked, 7000);
}

}  // namespace
