// Names in orvview's messages: valid UTF-8 kept, every control character and every
// byte that is no UTF-8 shown as "\xHH", so a name cannot drive the terminal.
#include <gtest/gtest.h>

#include <string>

#include "view/utf8text.h"

namespace {

TEST(MessageText, ControlBytesAreShownEscaped) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain", "TTCL.TXT", "TTCL.TXT"},
      {"UTF-8 kept", "Z\xC3\xBCrich \xE2\x94\x80 \xF0\x9F\x98\x80",
       "Z\xC3\xBCrich \xE2\x94\x80 \xF0\x9F\x98\x80"},
      {"a window title", "\x1b]0;owned\x07.TXT", "\\x1b]0;owned\\x07.TXT"},
      {"a screen clear", "\x1b[2J", "\\x1b[2J"},
      {"line end, tab, DEL", "a\nb\tc\x7F", "a\\x0ab\\x09c\\x7f"},
      {"C1 in UTF-8",
       "x\xC2\x9B"
       "31m",
       "x\\xc2\\x9b31m"},  // U+009B, the 8-bit CSI
      {"C1 as a raw byte",
       "x\x9B"
       "31m",
       "x\\x9b31m"},
      {"no UTF-8", "caf\xE9 \xC0\xAF \xED\xA0\x80",
       "caf\\xe9 \\xc0\\xaf \\xed\\xa0\\x80"},  // Latin-1, overlong, surrogate
      {"cut short", "\xE2\x94", "\\xe2\\x94"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, message_text(c.in)) << c.name;
}

}  // namespace
