// Code page 437 bytes in UTF-8, checked against the C library's iconv, and their
// plain ASCII stand-ins.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "codes/cp437.h"

namespace {

std::string LibraryUtf8(unsigned char c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == iconv_t(-1)) return {};
  char in[1] = {char(c)};
  char out[8];
  char* ip = in;
  char* op = out;
  std::size_t il = 1, ol = sizeof out;
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return std::string(out, sizeof out - ol);
}

TEST(Cp437ToUtf8, EveryByteMatchesTheCodePage) {
  if (LibraryUtf8(0xC4).empty()) GTEST_SKIP() << "no CP437 converter in this C library";
  for (int c = 0; c < 256; ++c) {
    if (c == 0) continue;
    char out[3];
    std::size_t n = cp437_to_utf8(static_cast<unsigned char>(c), out);
    std::string expected = c < 0x80 ? std::string(1, char(c)) : LibraryUtf8((unsigned char)c);
    EXPECT_EQ(expected, std::string(out, n)) << "byte " << c;
  }
  char out[3];
  ASSERT_EQ(3u, cp437_to_utf8(0xC4, out));
  EXPECT_EQ("\xE2\x94\x80", std::string(out, 3));  // the rule line's box-drawing line
}

// The stand-ins a terminal gets where its set lacks a character: always one
// printable ASCII character, never a control byte or a byte the set might take for
// something else.
TEST(Cp437ToAscii, EveryByteHasAPrintableStandIn) {
  for (int c = 0x80; c < 0x100; ++c) {
    char a = cp437_to_ascii(static_cast<unsigned char>(c));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << c;
  }
  const struct {
    unsigned char c;
    char ascii;
  } marks[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xC5, '+'}, {0xCD, '='}, {0xDA, '+'},  // box drawing
      {0xB0, '#'}, {0xDB, '#'}, {0xFE, '*'},                            // shades, the square
      {0x80, 'C'}, {0x81, 'u'}, {0xA5, 'N'}, {0xE1, 'B'},               // letters
      {'A', 'A'},
  };
  for (const auto& m : marks) EXPECT_EQ(m.ascii, cp437_to_ascii(m.c)) << int(m.c);
}

}  // namespace
