// Template lines, the uptime text, the log escaping and the OS/2 text reader.
#include "template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/consoletext.h"
#include "platform/infofile.h"
#include "query.h"
#include "querylog.h"

namespace {

TEST(UptimeText, FormsDaysHoursAndMinutes) {
  const struct { uint32_t ms; const char* text; } cases[] = {
      {0, "0 Days 0:00"},
      {59999, "0 Days 0:00"},
      {60000, "0 Days 0:01"},
      {540000, "0 Days 0:09"},       // last minute with the leading zero
      {600000, "0 Days 0:10"},
      {3600000, "0 Days 1:00"},
      {86399999, "0 Days 23:59"},
      {86400000, "1 Day 0:00"},      // exactly one day
      {90061000, "1 Day 1:01"},
      {172800000, "2 Days 0:00"},    // exactly two days
      {4294967295u, "49 Days 17:02"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.text, uptime_text(c.ms)) << c.ms;
}

TEST(NumberText, OneOrTwoDigitsWithoutLeadingZero) {
  for (unsigned n = 0; n <= 99; ++n) EXPECT_EQ(std::to_string(n), number_text(n)) << n;
}

directive_values sample_values() {
  directive_values v;
  v.query_name = "bob";
  v.time_text = "Tue Dec 22 03:04:05 2026";
  v.uptime = "3 Days 4:05";
  v.host_name = "client.example";
  v.address_text = "192.0.2.7";
  return v;
}

TEST(ExpandTemplate, SplitsAsStrtokAndExpandsDirectives) {
  const struct { const char* line; const char* reply; } cases[] = {
      {"Name: $I\n", "Name: bob\n"},
      {"$Ifoo\n", "Ifoo\n"},                       // the first piece is literal text
      {"$$$Ifoo\n", "Ifoo\n"},                     // leading "$" skipped
      {"Price: $5 each\n", "Price: "},             // no directive: the piece and its line end go
      {"end $\n", "end "},                         // "$" before the line end drops it
      {"a$$Tb\n", "aTue Dec 22 03:04:05 2026b\n"},  // a run of "$" is one separator
      {"up $U.\n", "up 3 Days 4:05.\n"},
      {"from $W ($w)\n", "from client.example (192.0.2.7)\n"},
      {"$ix $Ix\n", "ix bobx\n"},                  // first piece literal, then case matters
      {"x $i and $I\n", "x bob\n"},               // "i" is no directive: " and " dropped with it
      {"$$$", ""},                                 // nothing but "$": nothing to send
      {"$$\n", "\n"},
      {"no dollars\n", "no dollars\n"},
      {"$I$I$I\n", "Ibobbob\n"},                  // the first "I" is the literal first piece
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.reply, expand_template(c.line, sample_values())) << "line: " << c.line;
}

TEST(EscapeForLog, ControlBytesBecomeHex) {
  const struct { std::string in, out; } cases[] = {
      {"bob", "bob"},
      {"Quit\n", "Quit\\x0a"},
      {std::string("a\x1b[2Jb\x7f\tc\r", 10), "a\\x1b[2Jb\\x7f\\x09c\\x0d"},
      {"caf\xc3\xa9 \\x", "caf\xc3\xa9 \\x"},  // other bytes stand
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, escape_for_log(c.in));
}

// The reader on a file of `bytes`, all lines joined with "|" after each.
std::string read_lines(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  text_reader reader(fileno(f));
  char buf[text_reader::kLineMax + 1];
  std::string out;
  while (std::size_t n = reader.read_line(buf)) out += std::string(buf, n) + "|";
  std::fclose(f);
  return out;
}

TEST(TextReader, ReadsAsOs2TextMode) {
  const struct { std::string in, out; } cases[] = {
      {"a\nb\n", "a\n|b\n|"},
      {"a\r\nb\r\n", "a\n|b\n|"},              // CR LF is a line end
      {"a\rb\r", "a\rb\r|"},                   // a lone CR stays
      {"a\r\r\nb", "a\r\n|b|"},
      {"a\nb\x1a" "c\n", "a\n|b|"},            // Ctrl-Z ends the file
      {std::string("x\0y\n", 4), std::string("x\0y\n|", 5)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, read_lines(c.in)) << c.in;
}

TEST(TextReader, LongLinesComeIn511BytePieces) {
  std::string line(600, 'a');
  EXPECT_EQ(std::string(511, 'a') + "|" + std::string(89, 'a') + "\n|", read_lines(line + "\n"));
  // A CR LF split across the piece boundary is still one line end.
  std::string edge(510, 'b');
  EXPECT_EQ(edge + "\n|c|", read_lines(edge + "\r\nc"));
}

}  // namespace

namespace {

TEST(ConsoleText, LogLinesLoseEscapesAndMarks) {
  const struct { const char* in; std::vector<std::string> out; } cases[] = {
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

TEST(ConsoleText, JournalLinesAreValidUtf8WithoutEscapes) {
  const struct { const char* own; const char* user; std::vector<std::string> out; } cases[] = {
      {"\033[0;32m\xFE\033[0;37m Using port ", "79\n", {"Using port 79"}},
      {"v1.05\xE1 \xC4\n", "", {"v1.05\xC3\x9F \xE2\x94\x80"}},     // own marks as UTF-8
      {"Cannot open ", "caf\xC3\xA9 na\xEFve\n", {"Cannot open caf\xC3\xA9 na\\xefve"}},
      {"", "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\n",                 // overlong, surrogate, too high
       {"\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"}},
      {"\033[1;31mError!\n", "\xF0\x9F\x98\x80 \xE2\x82", {"Error!", "\xF0\x9F\x98\x80 \\xe2\\x82"}},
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
