// The small text helpers of the configuration reader.
#include <gtest/gtest.h>

#include <cstring>

#include "config/text.h"

namespace {

TEST(Checkpath, RemovesOneTrailingBackslash) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\BBS\\", "C:\\BBS"},
      {"C:\\BBS", "C:\\BBS"},  // nothing to remove
      {"C:\\", "C:"},
      {"\\\\", "\\"},  // only one
      {"\\", ""},
      {"", ""},                    // empty stays empty
      {"/srv/bbs/", "/srv/bbs/"},  // only the DOS separator
  };
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    checkpath(buf);
    EXPECT_STREQ(c.out, buf) << "input: " << c.in;
  }
}

TEST(Upperize, TurnsOnlyAsciiLettersToUpperCase) {
  char buf[] = "lightRed 9_z{\x82\xe1";
  upperize(buf);
  EXPECT_STREQ("LIGHTRED 9_Z{\x82\xe1", buf);
}

TEST(SkipWhiteSpace, BlanksAreSpaceAndTab) {
  // clang-format off
  const struct { const char* in; int skip; int nonwhite; } cases[] = {
      // text, where SkipWhiteSpace stops, where SkipNonWhiteSpace stops
      {"  \tab c", 3, 0},
      {"abc", 0, 3},
      {"ab\tc", 0, 2},
      {" \t ", 3, 0},
      {"", 0, 0},
      {"a;b c", 0, 3},  // a semicolon is no blank
      {"\na b", 0, 2},  // nor is a newline
  };
  // clang-format on
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(c.skip, SkipWhiteSpace(buf) - buf) << "'" << c.in << "'";
    EXPECT_EQ(c.nonwhite, SkipNonWhiteSpace(buf) - buf) << "'" << c.in << "'";
  }
}

TEST(SameTextIgnoringCase, WholeTextsOnly) {
  EXPECT_TRUE(same_text_ignoring_case("Joe Sysop", "jOE sYSOP"));
  EXPECT_TRUE(same_text_ignoring_case("", ""));
  EXPECT_FALSE(same_text_ignoring_case("Joe", "Joe Sysop"));
  EXPECT_FALSE(same_text_ignoring_case("Joe Sysop", "Joe"));
  EXPECT_FALSE(same_text_ignoring_case("\xe9", "\xc9"));  // ASCII only
}

TEST(CopyToField, CopiesOnlyWhatFits) {
  char field[6] = "keep";
  EXPECT_FALSE(copy_to_field(field, sizeof field, "sixsix"));
  EXPECT_STREQ("keep", field);
  EXPECT_TRUE(copy_to_field(field, sizeof field, "fiver"));
  EXPECT_STREQ("fiver", field);
  EXPECT_TRUE(copy_to_field(field, sizeof field, ""));
  EXPECT_STREQ("", field);
}

}  // namespace
