// The screen a bulletin is drawn on: small screens of a few bytes of ANSI each and
// the canvas they must give, fed whole and one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "view/decoder.h"
#include "view/screen.h"

namespace {

// The rows a screen writes out, as text: each cell's character ('.' for a blank
// cell), and apart from them each cell's foreground and background palette position
// in hex; "\n" where a row ends a line.
class Canvas : public ScreenWriter {
 public:
  void row(const ScreenRow& r, bool line_end) override {
    static const char kHex[] = "0123456789abcdef";
    EXPECT_TRUE(r.length == 0 || (r.span_count > 0 && r.spans[0].column == 0));
    for (int i = 0, k = 0; i < r.length; ++i) {
      while (k + 1 < r.span_count && r.spans[k + 1].column <= i) ++k;
      Look look = r.spans[k].look;
      text += r.chars[i] ? char(r.chars[i]) : '.';
      fg += kHex[foreground_of(look)];
      bg += kHex[background_of(look)];
      if (look & kBlinkBit) blinking = true;
    }
    if (line_end) text += '\n', fg += '\n', bg += '\n';
  }
  std::string text, fg, bg;
  bool blinking = false;
};

Canvas Draw(const std::string& input, int columns, bool ice, std::size_t piece) {
  Canvas canvas;
  Screen screen(canvas);
  BulletinDecoder decoder(screen);
  screen.begin(columns, ice);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (std::size_t at = 0; at < input.size(); at += piece)
    decoder.feed(bytes + at, std::min(piece, input.size() - at));
  decoder.finish();
  screen.finish();
  return canvas;
}

struct Case {
  const char* name;
  std::string in;
  const char* text;
  const char* fg = nullptr;  // nullptr: not checked
  const char* bg = nullptr;
  int columns = Screen::kDefaultColumns;
};

// clang-format off
const Case kScreens[] = {
    {"Forward", "ab\x1b[3Ccd\x1b[Ce", "ab...cd.e"},
    {"ForwardStopsAtTheLastColumn", "ab\x1b[99Ccd", "ab.......c\nd", nullptr, nullptr, 10},
    {"BackAndOverwrite", "abcdef\x1b[3DXY", "abcXYf"},
    {"BackStopsAtTheFirstColumn", "ab\x1b[9Dx", "xb"},
    {"UpAndDown", "a\r\nb\r\nc\x1b[2Ax\x1b[3By", "ax\nb\nc\n..y"},
    {"UpStopsAtTheTop", "\x1b[5Aa", "a"},
    {"ShadowDrawnBackAndUp", "###\r\n###\x1b[30m#\x1b[A\x1b[D#", "####\n####\n", "7770\n7770\n"},
    {"Position", "\x1b[2;3Hx\x1b[1;1fy\x1b[Hz", "z\n..x\n"},
    {"PositionPastTheEdges", "\x1b[1;99Hx\x1b[0;0Hy", "y........x", nullptr, nullptr, 10},
    {"SaveAndRestore", "ab\x1b[s\r\n\r\ncd\x1b[uX", "abX\n\ncd\n"},
    {"EraseToTheRowEnd", "abcdef\x1b[3D\x1b[K\r\n", "abc\n"},
    {"EraseToTheCursor", "abcdef\x1b[3D\x1b[1K\r\n", "....ef\n"},
    {"EraseTheRow", "abc\x1b[2K\r\nx", "\nx"},
    {"EraseInTheBackground", "\x1b[44mab\x1b[1D\x1b[K", "a.....", "777777", "111111", 6},
    {"EraseBelow", "ab\r\ncd\r\nef\x1b[2;2H\x1b[J", "ab\nc"},
    {"EraseAbove", "ab\r\ncd\r\nef\x1b[2;1H\x1b[1J", "\n.d\nef\n"},
    {"WrapAtTheLastColumn", "abcdefg", "abcd\nefg", nullptr, nullptr, 4},
    {"FullRowThenLineEnd", "abcd\r\nef", "abcd\n\nef", nullptr, nullptr, 4},
    {"CrWithoutLf", "abcd\rxy", "xycd"},
    {"Tab", "a\tb\tc", "a.......b.......c"},
    {"TabStopsAtTheLastColumn", "a\t\tb", "a........b\n", nullptr, nullptr, 10},
    {"ClearBetweenTwoPages", "page 1\x1b[2Jpage 2\r\n", "page 1\npage 2\n"},
    {"BraceClearToo", "one\r\n{CStwo", "one\ntwo"},
    {"ClearKeepsTheColours", "\x1b[1;31ma\x1b[2Jb", "a\nb", "c\nc"},
    {"ClearAtTheStartShowsNothing", "\x1b[0m\x1b[2J\r\n\r\nx", "\n\nx"},
    {"DrawnOverInAnotherColour", "\x1b[1;31mab\x1b[2D\x1b[0mx", "xb", "7c"},
    {"BlankRowsAboveTheCursor", "a\r\n\r\n\r\n", "a\n\n\n"},
    {"CursorLeftAboveTheLastRow", "a\r\nb\x1b[A", "a\nb\n"},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Screens : public testing::TestWithParam<Case> {};

TEST_P(Screens, DrawTheirCanvas) {
  const Case& c = GetParam();
  for (std::size_t piece : {c.in.size() + 1, std::size_t(1)}) {
    Canvas canvas = Draw(c.in, c.columns, false, piece);
    EXPECT_EQ(c.text, canvas.text) << "fed in pieces of " << piece;
    if (c.fg) {
      EXPECT_EQ(c.fg, canvas.fg) << "fed in pieces of " << piece;
    }
    if (c.bg) {
      EXPECT_EQ(c.bg, canvas.bg) << "fed in pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Screens, testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, BlinkIsABrightBackgroundInIceColours) {
  Canvas plain = Draw("\x1b[5;44mx", Screen::kDefaultColumns, false, 1);
  EXPECT_EQ("1", plain.bg);
  EXPECT_TRUE(plain.blinking);
  Canvas ice = Draw("\x1b[5;44mx", Screen::kDefaultColumns, true, 1);
  EXPECT_EQ("9", ice.bg);
  EXPECT_FALSE(ice.blinking);
}

// Past its row bound the screen moves up: the top rows are final and go out as they
// were, and positions count from the new top.
TEST(Screen, PastTheRowBoundTheTopRowsAreFinal) {
  const int lines = Screen::kRows + 5;
  std::string in;
  for (int i = 0; i < lines; ++i) in += "a\r\n";
  std::string expected;
  for (int i = 0; i < lines; ++i) expected += i == 6 ? "x\n" : "a\n";
  EXPECT_EQ(expected, Draw(in + "\x1b[Hx\x1b[999A", 80, false, 4096).text);
}

// Every row the screen holds has the width asked for, up to the bound.
TEST(Screen, WidthsOutsideTheBoundAreBrought) {
  EXPECT_EQ("a\nb\n", Draw("ab", 0, false, 2).text);
  std::string wide(Screen::kMaxColumns + 1, 'x');
  EXPECT_EQ(std::string(Screen::kMaxColumns, 'x') + "\nx", Draw(wide, 99999, false, 64).text);
}

}  // namespace
