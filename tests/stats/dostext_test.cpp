// The DOS text reader: carriage returns dropped, Ctrl-Z ends the file, fgets pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dostext.h"
#include "support/tempdir.h"

namespace {

// The pieces dos_text_gets returns for `bytes` with a buffer of `size`.
std::vector<std::string> Pieces(const std::string& bytes, int size) {
  TempDir dir;
  dir.write("T.TXT", bytes);
  DosText* in = dos_text_open(dir.path("t.txt").c_str());  // found ignoring case
  EXPECT_NE(nullptr, in);
  std::vector<std::string> pieces;
  if (!in) return pieces;
  std::vector<char> buf(std::size_t(size) + 8, '#');
  while (dos_text_gets(buf.data(), size, in)) pieces.emplace_back(buf.data());
  dos_text_close(in);
  return pieces;
}

// What fgets itself returns for `bytes` (no carriage returns or Ctrl-Z in them).
std::vector<std::string> FgetsPieces(const std::string& bytes, int size) {
  TempDir dir;
  dir.write("f", bytes);
  std::FILE* f = std::fopen(dir.path("f").c_str(), "rb");
  std::vector<std::string> pieces;
  std::vector<char> buf(static_cast<std::size_t>(size));
  while (std::fgets(buf.data(), size, f)) pieces.emplace_back(buf.data());
  std::fclose(f);
  return pieces;
}

using Lines = std::vector<std::string>;

TEST(DosText, CarriageReturnsAndCtrlZ) {
  const struct {
    const char* why;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"every CR is dropped", "a\rb\r\r\n\r", {"ab\n"}},
      {"Ctrl-Z ends the file",
       "a\nb\x1a"
       "c\nd\n",
       {"a\n", "b"}},
      {"Ctrl-Z first",
       "\x1a"
       "a\n",
       {}},
      {"no final newline", "a\nlast", {"a\n", "last"}},
      {"empty file", "", {}},
      {"NUL and high bytes pass", std::string("a\0\xC4\n", 4), {"a"}},  // as C text
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, Pieces(c.bytes, 301)) << c.why;
}

TEST(DosText, PiecesAreExactlyThoseOfFgets) {
  std::string text = std::string(400, 'x') + "\n" + std::string(300, 'y') + "\n" +
                     std::string(299, 'z') + "\n\n" + std::string(601, 'w');
  for (int size : {2, 3, 300, 301, 302, 5000})
    EXPECT_EQ(FgetsPieces(text, size), Pieces(text, size)) << "size " << size;
  // The reader's own buffer boundary (4096 bytes) does not split a line.
  std::string big = std::string(4094, 'a') + "\r\n" + "next\r\n";
  EXPECT_EQ((Lines{std::string(4094, 'a') + "\n", "next\n"}), Pieces(big, 5000));
}

TEST(DosText, MissingFileAndBoundedReaders) {
  TempDir dir;
  EXPECT_EQ(nullptr, dos_text_open(dir.path("none").c_str()));
  dir.write("f", "x");
  std::vector<DosText*> open;
  for (int i = 0; i < kDosTextFiles; ++i) open.push_back(dos_text_open(dir.path("f").c_str()));
  for (DosText* in : open) EXPECT_NE(nullptr, in);
  EXPECT_EQ(nullptr, dos_text_open(dir.path("f").c_str()));
  for (DosText* in : open) dos_text_close(in);
  DosText* again = dos_text_open(dir.path("f").c_str());
  EXPECT_NE(nullptr, again);
  dos_text_close(again);
}

}  // namespace
