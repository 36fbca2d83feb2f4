// The bulletin reader through the screen and the terminal rendering: what reaches
// the terminal for each kind of input, whole and fed one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "support/texts.h"
#include "view/decoder.h"
#include "view/screen.h"
#include "view/terminal.h"

namespace {

// The terminal rendering of `input` as one file, fed in pieces of `piece` bytes;
// `ice`: in iCE colours.
std::string Render(const std::string& input, std::size_t piece, bool ice = false) {
  StringOutput out;
  TerminalView view(out);
  Screen screen(view);
  BulletinDecoder decoder(screen);
  screen.begin(Screen::kDefaultColumns, ice);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (std::size_t at = 0; at < input.size(); at += piece)
    decoder.feed(bytes + at, std::min(piece, input.size() - at));
  decoder.finish();
  screen.finish();
  view.end_file();
  return out.text;
}

TEST(TerminalRendering, EachKindOfInput) {
  const struct {
    const char* name;
    std::string in;
    std::string out;  // before the closing reset (and the line end it then needs)
  } cases[] = {
      {"CrLfAndLf", "a\r\nb\nc\r\n", "a\nb\nc\n"},
      {"LoneCrBackToTheRowStart", "ab\rc\r\r\n", "cb\n"},
      {"HighBytesInUtf8", "\xC4\xFE\xB0\xDB\x80\xFF\n", "─■░█Ç\xC2\xA0\n"},
      {"TabToTheNextStop", "a\tb\tc\n", "a       b       c\n"},
      {"SgrPassedThrough", "\x1b[1;32mx\x1b[mx\x1b[0;1;5;44mx\n",
       "\x1b[1;32mx\x1b[mx\x1b[0;1;5;44mx\n"},
      {"BraceColour", "{FBx{F8y{FGz\n", LIGHTGREEN "x" RESET "y\x1b[0;1mz\n"},
      {"PageCodes", "{CS\x1b[2J\n{PC", "\n"},
      {"BraceNotACode", "{FH{X{C{PA{{FB{fb}\n", "{FH{X{C{PA{" LIGHTGREEN "{fb}\n"},
      {"BraceCutByLineEnd", "{F\r\n{\n", "{F\n{\n"},
      {"BraceAtTheEnd", "x{F", "x{F"},
      {"ModesAndReports", "\x1b[?25l\x1b[?1049h\x1b[=7h\x1b[4h\x1b[6n\x1b[0cok\n", "ok\n"},
      {"CursorMovesDrawnNotPassedOn", "\x1b[3;5Hok\x1b[2A\x1b[Kx\x1b[s\x1b[u\n",
       "      x\n\n    ok\n"},
      {"NotSgr", "\x1b[?1m\x1b[1:2m\x1b[1 ma\n", "a\n"},
      {"TitleAndStrings",
       "\x1b]0;evil\x07"
       "a\x1b]2;x\x1b\\b\x1bPq#0\x1b\\c\n",
       "abc\n"},
      {"UnendedTitleCostsItsLine", "a\x1b]0;evil\r\nb\n", "a\nb\n"},
      {"TwoByteEscapes",
       "\x1b"
       "c\x1b(B\x1b#8\x1b=a\n",
       "a\n"},
      {"StrayEscape", "a\x1b\nb\x1b\x1b[1;32mc\n", "a\nb" LIGHTGREEN "c\n"},
      {"SequenceCutByText", "\x1b[1;3\xC4x\n", "─x\n"},
      {"ControlBytesAndDel",
       std::string("a\x07\x08\x0c\x7f\x9b"
                   "b\x00\n",
                   9),
       "a¢b\n"},
      {"DrawnControlBytes", "\x01\x03\x0e\x10\x1f\n", "☺♥♫►▼\n"},
      {"DrawnOverInAnotherColour", "\x1b[1;31mab\x1b[2D\x1b[0mx",
       "\x1b[1;31m\x1b[0mx\x1b[0;1;31mb"},
      {"BlanksNeedOnlyTheirBackground", "\x1b[1;31ma\x1b[3Cb\x1b[44m\x1b[Kc",
       "\x1b[1;31ma   b\x1b[44mc" + std::string(74, ' ')},
      {"SgrOutsideTheDosScreenNotPassedOn", "\x1b[4;31mu\x1b[38;5;9mv\x1b[0m\x1b[92mw\n",
       "\x1b[0;31muv\x1b[0mw\n"},
      {"CtrlZEndsTheFile", "a\n\x1a\x1b[2Jhidden\n", "a\n"},
      {"CtrlZInsideASequence", "a{F\x1a", "a{F"},
      {"LastLineEnded", "no line end", "no line end"},
  };
  for (const auto& c : cases) {
    std::string expected = c.out;
    if (!expected.empty() && expected.back() != '\n')
      expected += RESET "\n";
    else
      expected += RESET;
    EXPECT_EQ(expected, Render(c.in, c.in.size() + 1)) << c.name;
    EXPECT_EQ(expected, Render(c.in, 1)) << c.name << ", byte by byte";
  }
}

TEST(TerminalRendering, OverlongSgrIsDropped) {
  std::string params;  // "1;1;...;" of the longest length kept, every parameter a DOS one
  while (params.size() < BulletinDecoder::kMaxSgrParameters) params += "1;";
  EXPECT_EQ("\x1b[" + params + "ma" RESET "\n", Render("\x1b[" + params + "ma", 7));
  EXPECT_EQ("a" RESET "\n", Render("\x1b[" + params + "1ma", 7));
}

// In iCE colours a blinking background is a bright one: the file's own sequences
// would blink, so the view writes its own, with the aixterm colours 100..107.
TEST(TerminalRendering, IceColoursAsBrightBackgrounds) {
  EXPECT_EQ("\x1b[0;1;104mx\x1b[0;31;101my\x1b[0mz" RESET "\n",
            Render("\x1b[1;5;44mx\x1b[0;5;31;41my\x1b[0mz", 1, true));
}

// Pieces of 2 bytes cut each code between "{F" and its last character, so the decoder must keep
// the half-read code from one feed to the next.
TEST(TerminalRendering, EveryBraceCodeGivesItsAnsiCode) {
  const struct {
    const char* brace;
    const char* ansi;
  } codes[] = {
      {"{F1", "\x1b[2;30m"}, {"{F2", "\x1b[2;34m"}, {"{F3", "\x1b[2;32m"}, {"{F4", "\x1b[0;36m"},
      {"{F5", "\x1b[2;31m"}, {"{F6", "\x1b[2;35m"}, {"{F7", "\x1b[2;33m"}, {"{F8", "\x1b[0m"},
      {"{F9", "\x1b[0;30m"}, {"{FA", "\x1b[1;34m"}, {"{FB", "\x1b[1;32m"}, {"{FC", "\x1b[1;36m"},
      {"{FD", "\x1b[1;31m"}, {"{FE", "\x1b[1;35m"}, {"{FF", "\x1b[1;33m"}, {"{FG", "\x1b[0;1m"},
  };
  for (const auto& c : codes)
    EXPECT_EQ(std::string(c.ansi) + "x\n" RESET, Render(std::string(c.brace) + "x\n", 2))
        << c.brace;
}

// Far more than the rendering gathers before it writes (64 KiB), fed in pieces that
// cut its lines, high bytes and sequences anywhere: every unit comes out whole.
TEST(TerminalRendering, ABulletinLargerThanTheBufferComesWhole) {
  // 45 bytes a unit, 225,000 in all. 4093 shares no factor with 45, so the 54 cuts between pieces
  // fall at every offset within the unit.
  const std::string unit = "\xC4\xC4\xC4 Alice Porter 12\xB0 \x1b[1;36mof 2\x1b[0m calls.\r\n";
  const std::string shown = "─── Alice Porter 12░ \x1b[1;36mof 2\x1b[0m calls.\n";
  std::string in, expected;
  for (int i = 0; i < 5000; ++i) in += unit, expected += shown;
  EXPECT_EQ(expected + RESET, Render(in, 4093));
}

TEST(TerminalRendering, NextFileStartsAfresh) {
  StringOutput out;
  TerminalView view(out);
  Screen screen(view);
  BulletinDecoder decoder(screen);
  decoder.feed(reinterpret_cast<const unsigned char*>("a{F\x1b[1;31m\x1b]0;t"), 16);
  decoder.finish();
  screen.finish();
  view.end_file();
  screen.begin(Screen::kDefaultColumns, false);
  decoder.feed(reinterpret_cast<const unsigned char*>("b\n"), 2);
  decoder.finish();
  screen.finish();
  view.end_file();
  EXPECT_EQ("a{F" RED RESET "\nb\n" RESET, out.text);
}

}  // namespace
