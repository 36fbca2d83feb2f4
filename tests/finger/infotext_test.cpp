// The information-file reader: OS/2 text mode (CR LF a line end, Ctrl-Z the end of
// the file), pieces of at most 511 bytes by kind, the same from memory, from a file
// and from a descriptor that gives short reads, in stretches of any size.
#include "shared/infotext.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/infofile.h"
#include "support/tempdir.h"

namespace {

// A text as pieces: each piece's kind letter (p, t or c) and its bytes.
struct piece_text {
  char kind;
  std::string bytes;
  bool operator==(const piece_text&) const = default;
};
using pieces_t = std::vector<piece_text>;

char letter(line_kind k) {
  return k == line_kind::plain ? 'p' : k == line_kind::templated ? 't' : 'c';
}

// What `reader` reads, all of it; each template piece's parts are checked against
// the piece split on its own.
pieces_t read_all(text_reader& reader) {
  auto text = read_whole_text(reader);
  pieces_t out;
  for (const text_piece& p : text->pieces) {
    std::string bytes = text->bytes.substr(p.begin, p.end - p.begin);
    if (p.what == line_kind::templated) {
      std::vector<template_part> alone;
      split_template(bytes, &alone);
      const std::vector<template_part> kept(text->parts.begin() + p.first_part,
                                            text->parts.begin() + p.end_part);
      EXPECT_EQ(alone.size(), kept.size()) << bytes;
      for (std::size_t i = 0; i < alone.size() && i < kept.size(); ++i) {
        EXPECT_EQ(alone[i].directive, kept[i].directive) << bytes;
        EXPECT_EQ(alone[i].begin, kept[i].begin) << bytes;
        EXPECT_EQ(alone[i].len, kept[i].len) << bytes;
      }
    }
    out.push_back({letter(p.what), bytes});
  }
  return out;
}

pieces_t from_memory(const std::string& file) {
  text_reader reader{std::string_view(file)};
  return read_all(reader);
}

std::shared_ptr<const info_text> text_of(const std::string& file) {
  text_reader reader{std::string_view(file)};
  return read_whole_text(reader);
}

// The reader on a regular file of `file`, its size given as at the open.
pieces_t from_file(const std::string& file) {
  std::FILE* f = std::tmpfile();
  std::fwrite(file.data(), 1, file.size(), f);
  std::fflush(f);
  std::rewind(f);
  text_reader reader(::dup(fileno(f)), static_cast<long long>(file.size()));
  std::fclose(f);
  return read_all(reader);
}

// The reader on a socket that `file` comes through in pieces of 1 to 700 bytes, so
// that its reads are short and end anywhere; no size is given. (The reader may stop
// early, at a Ctrl-Z: the writer's sends then fail.)
pieces_t from_trickle(const std::string& file, unsigned seed) {
  int p[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, p) != 0) return {};
  std::thread writer([&] {
    std::mt19937 rng(seed);
    for (std::size_t at = 0; at < file.size();) {
      std::size_t n = std::min<std::size_t>(file.size() - at, 1 + rng() % 700);
      ssize_t w = ::send(p[1], file.data() + at, n, MSG_NOSIGNAL);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::close(p[1]);
  });
  text_reader reader(p[0], 0);
  pieces_t out = read_all(reader);
  writer.join();
  return out;
}

// The rules written the plain way, a byte at a time: text mode, then lines cut as
// fgets into a 512-byte buffer cuts them, each by its kind, plain ones in a row
// joined.
pieces_t reference(const std::string& file) {
  std::string text;
  for (std::size_t i = 0; i < file.size() && file[i] != '\x1a'; ++i)
    if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) text += file[i];
  pieces_t out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    while (i + len < text.size() && len < 511 && (len == 0 || text[i + len - 1] != '\n')) ++len;
    std::string line = text.substr(i, len);
    i += len;
    char kind = line.compare(0, 2, "~X") == 0         ? 'c'
                : line.find('$') != std::string::npos ? 't'
                                                      : 'p';
    if (kind == 'p' && !out.empty() && out.back().kind == 'p')
      out.back().bytes += line;
    else
      out.push_back({kind, line});
  }
  return out;
}

std::string show(const pieces_t& pieces) {
  std::string s;
  for (const piece_text& p : pieces) s += std::string(1, p.kind) + "[" + p.bytes + "]";
  return s;
}

TEST(TextReader, ReadsAsOs2TextMode) {
  // clang-format off
  const struct { std::string in, out; } cases[] = {
      {"a\nb\n",                  "p[a\nb\n]"},
      {"a\r\nb\r\n",              "p[a\nb\n]"},      // CR LF is a line end
      {"a\rb\r",                  "p[a\rb\r]"},      // a lone CR stays
      {"a\r\r\nb",                "p[a\r\nb]"},
      {"a\nb\x1a" "c\n",          "p[a\nb]"},        // Ctrl-Z ends the file
      {"a\r\x1a\n",               "p[a\r]"},         // a CR before it stays
      {std::string("x\0y\n", 4),  std::string("p[x\0y\n]", 7)},
      {"",                        ""},
      {"\x1a" "a\n",              ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, show(from_memory(c.in))) << c.in;
    EXPECT_EQ(c.out, show(from_file(c.in))) << c.in;
  }
}

TEST(TextReader, EachPieceHasItsKind) {
  // clang-format off
  const struct { std::string in, out; } cases[] = {
      {"one\ntwo\n$Ithree\r\n~Xecho\nlast",  "p[one\ntwo\n]t[$Ithree\n]c[~Xecho\n]p[last]"},
      {"~xlower\n~ X\nx~Xmid\n",             "p[~xlower\n~ X\nx~Xmid\n]"},  // plain lines
      {"~X$I\n",                             "c[~X$I\n]"},  // a command first
      {"~X",                                 "c[~X]"},      // no line end
      {"~",                                  "p[~]"},
      {"a $ b\n$\n",                         "t[a $ b\n]t[$\n]"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(c.out, show(from_memory(c.in))) << c.in;
  // Two plain lines in a row are one piece; a template line's CR goes; 600 bytes and
  // "last" are one plain run whatever the cut at 511; nothing after the Ctrl-Z.
  auto t = text_of("one\r\ntwo\n$Ithree\r\n~Xecho\n" + std::string(600, 'p') +
                   "\nlast\x1a"
                   "gone\n");
  EXPECT_EQ("one\ntwo\n$Ithree\n~Xecho\n" + std::string(600, 'p') + "\nlast", t->bytes);
  // clang-format off
  const struct { line_kind what; uint32_t begin, end; } pieces[] = {
      {line_kind::plain,     0,  8},
      {line_kind::templated, 8,  16},
      {line_kind::command,   16, 23},
      {line_kind::plain,     23, 23 + 601 + 4},
  };
  // clang-format on
  ASSERT_EQ(std::size(pieces), t->pieces.size());
  for (std::size_t i = 0; i < t->pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].what, t->pieces[i].what) << i;
    EXPECT_EQ(pieces[i].begin, t->pieces[i].begin) << i;
    EXPECT_EQ(pieces[i].end, t->pieces[i].end) << i;
  }
}

TEST(TextReader, LongLinesComeIn511BytePieces) {
  const std::string a511(511, 'a');
  // Each piece is of its own kind: a line of 600 holds a command after 511 bytes.
  EXPECT_EQ("p[" + a511 + "]c[~Xtrue\n]", show(from_memory(a511 + "~Xtrue\n")));
  EXPECT_EQ("t[$I" + std::string(509, 'a') + "]p[aa\n]",
            show(from_memory("$I" + std::string(511, 'a') + "\n")));
  // A CR LF is one byte of the piece it ends: 510 bytes and it are one piece.
  EXPECT_EQ("p[" + std::string(510, 'b') + "\n]c[~Xc]",
            show(from_memory(std::string(510, 'b') + "\r\n~Xc")));
  EXPECT_EQ("p[" + a511 + "\n]", show(from_memory(a511 + "\r\n")));
}

// The stretches and short reads cut nothing: texts of every kind, many stretches
// long, read from memory, from a file and through a socket that trickles, against
// the plain rules.
TEST(TextReader, StretchesAndShortReadsChangeNothing) {
  std::mt19937 rng(24);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto repeated = [](const char* line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  std::vector<std::string> files = {
      std::string(20000, '~'), repeated("$I\n", 3000),
      repeated("~X\r\n", 900), repeated("x\r", 20000),
      repeated("\r\n", 20000), std::string(40000, 'l') + "$w\n" + std::string(1200, '$'),
  };
  const std::string alphabet = "abc IwX$$~\r\n\n";
  for (int f = 0; f < 40; ++f) {
    std::string s;
    std::size_t size = pick(4) == 0 ? pick(600) : 16384 + pick(40000);
    while (s.size() < size) {
      std::size_t len = pick(30) == 0 ? 400 + pick(1200) : pick(80);
      if (pick(20) == 0) s += "~X";
      for (std::size_t i = 0; i < len; ++i) s += alphabet[pick(alphabet.size())];
      s += pick(3) == 0 ? "\r\n" : "\n";
    }
    if (pick(10) == 0) s.insert(pick(s.size()), 1, '\x1a');
    files.push_back(s);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const pieces_t want = reference(files[i]);
    EXPECT_EQ(want, from_memory(files[i])) << "file " << i;
    EXPECT_EQ(want, from_file(files[i])) << "file " << i;
    EXPECT_EQ(want, from_trickle(files[i], static_cast<unsigned>(i))) << "file " << i;
  }
}

// A stretch holds whole pieces only and never more than its bounds, however the
// pieces lie.
TEST(TextReader, StretchesStayWithinTheirBounds) {
  std::string s;
  for (int i = 0; i < 2000; ++i) s += i % 3 ? "$I$T$w\n" : "plain\n";
  text_reader reader{std::string_view(s)};
  std::size_t stretches = 0;
  while (reader.next()) {
    ++stretches;
    EXPECT_LE(reader.pieces().size(), text_reader::kStretchPieces + 1);
    EXPECT_LE(reader.parts().size(), text_reader::kStretchParts + text_reader::kLineMax);
    EXPECT_LE(reader.pieces().back().end - reader.pieces().front().begin,
              text_reader::kStretch + text_reader::kLineMax);
  }
  EXPECT_GT(stretches, 2u);
  EXPECT_TRUE(reader.pieces().empty());  // left empty at the end
}

// Given the size the file had at the open, the reader ends there: what is appended
// meanwhile is not part of the reply.
TEST(TextReader, EndsAtTheSizeGiven) {
  TempDir dir;
  dir.write("f.USR", "abc\n");
  file_stamp opened;
  int fd = open_info_file(dir.path("f.USR").c_str(), &opened);
  ASSERT_GE(fd, 0);
  text_reader reader(fd, opened.size);
  std::ofstream(dir.path("f.USR"), std::ios::app) << "def\n";
  EXPECT_EQ("p[abc\n]", show(read_all(reader)));
  EXPECT_FALSE(reader.failed());
}

// A read that fails ends the text as its end would, and says so.
TEST(TextReader, AFailedReadEndsTheText) {
  int dir = ::open(".", O_RDONLY | O_DIRECTORY);  // its reads fail (EISDIR)
  ASSERT_GE(dir, 0);
  text_reader reader(dir, 100);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
}

TEST(TextReader, AKeptTextIsOneStretch) {
  auto kept = text_of("a\n$I\n");
  text_reader reader(kept);
  EXPECT_TRUE(reader.pieces().empty());  // until the first next()
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(kept->bytes.data(), reader.bytes());
  EXPECT_EQ(2u, reader.pieces().size());
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.pieces().empty());
}

}  // namespace
