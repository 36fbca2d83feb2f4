// The information-file reader: OS/2 text mode (CR LF a line end, Ctrl-Z the end of
// the file) in pieces of at most 511 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/infofile.h"

namespace {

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
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\nb\n", "a\n|b\n|"},
      {"a\r\nb\r\n", "a\n|b\n|"},  // CR LF is a line end
      {"a\rb\r", "a\rb\r|"},       // a lone CR stays
      {"a\r\r\nb", "a\r\n|b|"},
      {"a\nb\x1a"
       "c\n",
       "a\n|b|"},  // Ctrl-Z ends the file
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
