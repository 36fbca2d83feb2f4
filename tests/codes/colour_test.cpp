// Colour names into ANSI or brace codes.
#include <gtest/gtest.h>

#include <cstring>

#include "codes/colour.h"

namespace {

TEST(ColourCode, EveryNameForBothOutputTypes) {
  const struct {
    const char* name;
    const char* orvex;
    const char* ansi;
  } cases[] = {
      {"BLACK", "{F1", "\x1b[2;30m"},      {"BLUE", "{F2", "\x1b[2;34m"},
      {"GREEN", "{F3", "\x1b[2;32m"},      {"CYAN", "{F4", "\x1b[0;36m"},
      {"RED", "{F5", "\x1b[2;31m"},        {"MAGENTA", "{F6", "\x1b[2;35m"},
      {"BROWN", "{F7", "\x1b[2;33m"},      {"LIGHTGRAY", "{F8", "\x1b[0m"},
      {"DARKGRAY", "{F9", "\x1b[0;30m"},   {"LIGHTBLUE", "{FA", "\x1b[1;34m"},
      {"LIGHTGREEN", "{FB", "\x1b[1;32m"}, {"LIGHTCYAN", "{FC", "\x1b[1;36m"},
      {"LIGHTRED", "{FD", "\x1b[1;31m"},   {"LIGHTMAGENTA", "{FE", "\x1b[1;35m"},
      {"YELLOW", "{FF", "\x1b[1;33m"},     {"WHITE", "{FG", "\x1b[0;1m"},
  };
  for (const auto& c : cases) {
    // The longest codes, such as the ANSI one for BLACK, are seven characters and need eight bytes
    // with the zero.
    char code[kColourCodeWidth] = "";
    colour_code(c.name, "ORVEX", code);
    EXPECT_STREQ(c.orvex, code) << c.name;
    // Written into the same buffer, so the code left by the first call must be fully replaced.
    colour_code(c.name, "ANSI", code);
    EXPECT_STREQ(c.ansi, code) << c.name;
  }
}

// Names must match whole and in upper case: the list holds other spellings, a stray blank, lower
// case, an empty name and a known name with a letter added.
TEST(ColourCode, UnknownNamesLeaveTheCodeAlone) {
  for (const char* name : {"GREY", "LIGHTGREY", "LIGHT BLUE", "WHITE ", "white", "", "BLACKX"}) {
    // The starting text is not empty, so a call that clears the buffer also fails the test.
    char code[kColourCodeWidth] = "before";
    colour_code(name, "ANSI", code);
    EXPECT_STREQ("before", code) << "'" << name << "'";
    colour_code(name, "ORVEX", code);
    EXPECT_STREQ("before", code) << "'" << name << "'";
  }
}

}  // namespace
