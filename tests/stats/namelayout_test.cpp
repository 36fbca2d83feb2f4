// The line layouts of the twit, birthday and user lists: names three to a line, the
// logon date text, the user list's two-character rule and its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/namelayout.h"

namespace {

// The bytes the columns give for a run of names.
std::string columns_for(const std::vector<std::string>& names) {
  // A single object serves the whole run because it remembers how many names the current line
  // already holds.
  NameColumns columns;
  std::string text;
  char piece[128];
  // next fills the piece and returns its length, and append takes exactly that many bytes, so a
  // wrong length shows up in the text as well.
  for (const auto& n : names) text.append(piece, columns.next(n.c_str(), piece, sizeof piece));
  return text;
}

// Pads on the right and never cuts. The size test comes first because the subtraction is unsigned:
// 25 - 26 would wrap to a huge count.
std::string pad(const std::string& s, std::size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The newline belongs to the third name and is not held back for a fourth. A list of one name
// therefore ends in an open line, and one of three ends cleanly.
TEST(NameColumns, ThreeNamesToALine) {
  EXPECT_EQ("", columns_for({}));
  EXPECT_EQ(pad("Ann", 25), columns_for({"Ann"}));
  EXPECT_EQ(pad("Ann", 25) + pad("Bob", 25) + pad("Cid", 25) + "\n",
            columns_for({"Ann", "Bob", "Cid"}));
  EXPECT_EQ(pad("Ann", 25) + pad("Bob", 25) + pad("Cid", 25) + "\n" + pad("Dee", 25),
            columns_for({"Ann", "Bob", "Cid", "Dee"}));
  const std::string line = pad("A", 25) + pad("B", 25) + pad("C", 25) + "\n";
  EXPECT_EQ(line + line, columns_for({"A", "B", "C", "A", "B", "C"}));  // count restarts
}

TEST(NameColumns, LongNameWrittenWholeAndShiftsTheLine) {
  const std::string longname = "Bartholomew Fitzwilliam Jr";  // 26 characters
  const std::string name35(35, 'N');
  // At 26 characters the first name exceeds its 25-character column, so it gets no padding and Bob
  // follows without a space, one place further right. The line still breaks after three names,
  // whatever their width.
  EXPECT_EQ(longname + pad("Bob", 25) + name35 + "\n", columns_for({longname, "Bob", name35}));
}

// Takes the fields in LocalTime's own order; the weekday counts from Sunday as 0.
LocalTime at(int year, int month, int day, int h, int m, int s, int weekday) {
  return LocalTime{year, month, day, h, m, s, weekday};
}

TEST(LogonText, EnglishNamesAndZeroPadding) {
  // All seven weekdays occur. Day, hour, minute and second are padded with zeros, not blanks:
  // 9:05:01 becomes 09:05:01.
  const struct {
    LocalTime t;
    const char* text;
  } cases[] = {
      {at(1995, 12, 3, 14, 13, 20, 0), "Sun Dec 03 14:13:20 1995"},
      {at(1970, 1, 1, 0, 0, 0, 4), "Thu Jan 01 00:00:00 1970"},
      {at(2038, 1, 19, 3, 14, 7, 2), "Tue Jan 19 03:14:07 2038"},
      {at(1901, 12, 13, 20, 45, 52, 5), "Fri Dec 13 20:45:52 1901"},
      {at(1996, 2, 29, 9, 5, 1, 4), "Thu Feb 29 09:05:01 1996"},
      {at(1999, 6, 30, 23, 59, 59, 3), "Wed Jun 30 23:59:59 1999"},
      {at(2001, 9, 8, 1, 2, 3, 6), "Sat Sep 08 01:02:03 2001"},
      {at(2003, 5, 12, 10, 0, 0, 1), "Mon May 12 10:00:00 2003"},
  };
  for (const auto& c : cases) {
    char TiMe[kLogonTextSize];
    logon_text(c.t, TiMe);
    EXPECT_STREQ(c.text, TiMe);
  }
}

// The limit lies between one character and two; a name of 35 is listed like any other.
TEST(UserList, TwoCharacterNameRule) {
  EXPECT_FALSE(in_user_list(""));
  EXPECT_FALSE(in_user_list("A"));
  EXPECT_TRUE(in_user_list("Al"));
  EXPECT_TRUE(in_user_list(std::string(35, 'x').c_str()));
}

TEST(UserList, RowLayout) {
  const char* when = "Sun Dec 03 14:13:20 1995";
  char row[128];
  const struct {
    const char* name;
    int32_t calls;
    const char* tail;
  } cases[] = {
      {"Ann Ames", 57, "57"},
      {"Al", 40000, "40000"},  // more than 32767 calls in full
      {"Bo", -2147483647 - 1, "-2147483648"},
      {"Cy", 0, "0"},
  };
  for (const auto& c : cases) {
    // The returned length decides how much of the buffer is compared, so a wrong count fails even
    // when the bytes are right.
    int len = user_row(row, sizeof row, "", "", c.name, when, c.calls);
    std::string expected = "    " + pad(c.name, 36) + "    " + when + "    " + c.tail + "\n";
    EXPECT_EQ(expected, std::string(row, len));
  }
  int len = user_row(row, sizeof row, "<N>", "<D>", "Ann Ames", when, 57);
  EXPECT_EQ("<N>    " + pad("Ann Ames", 36) + "<D>    " + when + "    57\n", std::string(row, len));
  const std::string name35(35, 'Z');  // the longest name still gets one space of padding
  // The longest row tried here: two 7-byte codes, a 35-character name and an 11-character number
  // give 98 characters, within the 128 of the buffer.
  len =
      user_row(row, sizeof row, "\x1b[1;33m", "\x1b[0;36m", name35.c_str(), when, -2147483647 - 1);
  EXPECT_EQ(std::string("\x1b[1;33m    ") + name35 + " \x1b[0;36m    " + when + "    -2147483648\n",
            std::string(row, len));
}

}  // namespace
