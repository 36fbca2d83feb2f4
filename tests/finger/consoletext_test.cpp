// Console text for the log and the journal: escapes and marks dropped or made UTF-8,
// and the priority of each status line.
#include "platform/console/consoletext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ConsoleText, LogLinesLoseEscapesAndMarks) {
  const struct {
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"\033[0;32m\xFE\033[0;37m Using port 79\n", {"Using port 79"}},
      {"\033[1;31mUnknown option -x\n\033[0;37m", {"Unknown option -x"}},
      {"\033[1;31mError:  Missing service name!\n\n", {"Error:  Missing service name!"}},
      {"Recv(): Connection reset by peer\n", {"Recv(): Connection reset by peer"}},
      {"one\r\ntwo\nthree", {"one", "two", "three"}},
      {"\033c\033[2Jx\n", {"x"}},  // any other escape: ESC and one byte
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, log_lines(c.in)) << c.in;
}

TEST(ConsoleText, Cp437MarksBecomeUtf8) {
  EXPECT_EQ("\xE2\x96\xA0 v1.05\xC3\x9F \xE2\x94\x80 ok", cp437_to_utf8("\xFE v1.05\xE1 \xC4 ok"));
}

// Where a terminal's set lacks a mark, a printable ASCII character stands in.
TEST(ConsoleText, Cp437MarksHaveAsciiStandIns) {
  for (int c = 0x80; c < 0x100; ++c) {
    char a = cp437_to_ascii(static_cast<unsigned char>(c));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << c;
  }
  EXPECT_EQ('*', cp437_to_ascii(0xFE));  // the status mark
  EXPECT_EQ('B', cp437_to_ascii(0xE1));  // the banner's beta
  EXPECT_EQ('-', cp437_to_ascii(0xC4));
  EXPECT_EQ('x', cp437_to_ascii('x'));
}

TEST(ConsoleText, JournalLinesAreValidUtf8WithoutEscapes) {
  const struct {
    const char* own;
    const char* user;
    std::vector<std::string> out;
  } cases[] = {
      {"\033[0;32m\xFE\033[0;37m Using port ", "79\n", {"Using port 79"}},
      {"v1.05\xE1 \xC4\n", "", {"v1.05\xC3\x9F \xE2\x94\x80"}},  // own marks as UTF-8
      {"Cannot open ", "caf\xC3\xA9 na\xEFve\n", {"Cannot open caf\xC3\xA9 na\\xefve"}},
      {"",
       "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\n",  // overlong, surrogate, too high
       {"\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"}},
      {"\033[1;31mError!\n",
       "\xF0\x9F\x98\x80 \xE2\x82",
       {"Error!", "\xF0\x9F\x98\x80 \\xe2\\x82"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, journal_lines(c.own, c.user)) << c.own << c.user;
}

TEST(ConsoleText, StatusLinesAreDebugWarningsWarningsTheRestErrors) {
  EXPECT_EQ(log_priority::debug, priority_of(1, "Using port 79"));
  EXPECT_EQ(log_priority::debug, priority_of(1, "Server ended successfully"));
  EXPECT_EQ(log_priority::warning, priority_of(2, "Warning: Cannot open unknown.usr!"));
  EXPECT_EQ(log_priority::error, priority_of(2, "Recv(): Connection reset by peer"));
  EXPECT_EQ(log_priority::error, priority_of(2, "Error binding a socket!"));
}

}  // namespace
