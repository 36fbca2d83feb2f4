// The kinds of line, template lines' directive expansion, the uptime text and the
// number text.
#include "shared/template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(KindOfLine, CommandThenTemplateThenPlain) {
  // clang-format off
  const struct { const char* line; line_kind kind; } cases[] = {
      {"~Xdate\n",   line_kind::command},
      {"~X$I\n",     line_kind::command},    // a command first, "$" or not
      {"~X",         line_kind::command},
      {"~xdate\n",   line_kind::plain},      // capital X only
      {"~",          line_kind::plain},
      {" ~Xdate\n",  line_kind::plain},      // only at the start
      {"a $ b\n",    line_kind::templated},
      {"$",          line_kind::templated},
      {"plain\n",    line_kind::plain},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, kind_of_line(c.line, std::char_traits<char>::length(c.line))) << c.line;
}

TEST(UptimeText, FormsDaysHoursAndMinutes) {
  const struct {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {0, "0 Days 0:00"},
      {59999, "0 Days 0:00"},
      {60000, "0 Days 0:01"},
      {540000, "0 Days 0:09"},  // last minute with the leading zero
      {600000, "0 Days 0:10"},
      {3600000, "0 Days 1:00"},
      {86399999, "0 Days 23:59"},
      {86400000, "1 Day 0:00"},  // exactly one day
      {90061000, "1 Day 1:01"},
      {172800000, "2 Days 0:00"},  // exactly two days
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
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"Name: $I\n", "Name: bob\n"},
      {"$Ifoo\n", "Ifoo\n"},                        // the first piece is literal text
      {"$$$Ifoo\n", "Ifoo\n"},                      // leading "$" skipped
      {"Price: $5 each\n", "Price: "},              // no directive: the piece and its line end go
      {"end $\n", "end "},                          // "$" before the line end drops it
      {"a$$Tb\n", "aTue Dec 22 03:04:05 2026b\n"},  // a run of "$" is one separator
      {"up $U.\n", "up 3 Days 4:05.\n"},
      {"from $W ($w)\n", "from client.example (192.0.2.7)\n"},
      {"$ix $Ix\n", "ix bobx\n"},    // first piece literal, then case matters
      {"x $i and $I\n", "x bob\n"},  // "i" is no directive: " and " dropped with it
      {"$$$", ""},                   // nothing but "$": nothing to send
      {"$$\n", "\n"},
      {"no dollars\n", "no dollars\n"},
      {"$I$I$I\n", "Ibobbob\n"},  // the first "I" is the literal first piece
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.reply, expand_template(c.line, sample_values())) << "line: " << c.line;
}

}  // namespace
