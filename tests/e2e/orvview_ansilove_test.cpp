// orvview's screens against Debian's ansilove, which draws ANSI art as a PNG of
// 8x16-pixel cells: the art files its package ships (read where the package puts
// them, never copied: they are under their own licences) and the demo's ANSI
// bulletins. In each cell the colours of ansilove's drawing must be those orvview's
// terminal form gives the cell: its background for a blank, its foreground for a
// full block, both for any other character. The page's cells must be the terminal's.
#include <gtest/gtest.h>

#if ORVEX_HAVE_LIBPNG
#include <png.h>
#endif

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bulletins.h"
#include "support/files.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kExamples[] = "/usr/share/doc/ansilove/examples/";
const char* const kArt[] = {"burps/bs-alove.ans", "burps/bs-ansilove.ans", "cleaner/cl!-al02.ans",
                            "cleaner/cl!-al05.ans", "nail/n-silove.ans"};

// The VGA palette in the colour table's order: ansilove's and the page's.
const unsigned kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Cell {
  unsigned ch = ' ';  // the code point shown
  int fg = 7, bg = 0;
  bool blank() const { return ch == ' ' || ch == 0xA0; }
  // What shows: a blank shows no foreground.
  bool operator==(const Cell& o) const {
    return ch == o.ch && bg == o.bg && (fg == o.fg || blank());
  }
};
using Grid = std::vector<std::vector<Cell>>;

// The code point of the UTF-8 sequence at s[i], which it passes.
unsigned next_code(const std::string& s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  unsigned code = more == 0 ? c : c & (0x3F >> more);
  for (; more > 0 && i < s.size(); --more) code = code << 6 | (s[i++] & 0x3F);
  return code;
}

void put(Grid& g, std::size_t row, const Cell& cell) {
  if (g.size() <= row) g.resize(row + 1);
  g[row].push_back(cell);
}

// The cells of orvview's terminal form: the DOS palette of its SGR sequences (1 the
// light half, 2 and 22 the dark one; 100..107 a bright background).
Grid TerminalGrid(const std::string& out) {
  static const int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Grid g;
  std::size_t row = 0, i = 0;
  int fg = 7, bg = 0;
  bool light = false, reverse = false;
  while (i < out.size()) {
    if (out[i] == '\x1b') {
      std::size_t end = out.find('m', i);
      std::string params = out.substr(i + 2, end - i - 2) + ";";
      for (std::size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos;
           at = semi + 1) {
        int p = std::atoi(params.substr(at, semi - at).c_str());
        if (p == 0) fg = 7, bg = 0, light = reverse = false;
        if (p == 1 || p == 2 || p == 22) light = p == 1;
        if (p == 7 || p == 27) reverse = p == 7;
        if (p >= 30 && p <= 37) fg = kDos[p - 30];
        if (p >= 40 && p <= 47) bg = kDos[p - 40];
        if (p >= 100 && p <= 107) bg = kDos[p - 100] + 8;
      }
      i = end + 1;
    } else if (out[i] == '\n') {
      if (g.size() <= row) g.resize(row + 1);
      ++row, ++i;
    } else {
      Cell c{next_code(out, i), fg + (light ? 8 : 0), bg};
      if (reverse) std::swap(c.fg, c.bg);
      put(g, row, c);
    }
  }
  return g;
}

// The cells of the page's <pre>: the classes "fN" and "bN" of its spans.
Grid PageGrid(const std::string& page) {
  Grid g;
  std::size_t i = page.find('\n', page.find("<pre class=\"bulletin\"")) + 1;
  std::size_t end = page.find("</pre>", i), row = 0;
  int fg = 7, bg = 0;
  while (i < end) {
    if (page.compare(i, 13, "<span class=\"") == 0) {
      std::size_t close = page.find('"', i + 13);
      std::string classes = " " + page.substr(i + 13, close - i - 13);
      std::size_t f = classes.find(" f"), b = classes.find(" b");
      fg = f == std::string::npos ? 7 : std::atoi(classes.c_str() + f + 2);
      bg = b == std::string::npos ? 0 : std::atoi(classes.c_str() + b + 2);
      i = close + 2;
    } else if (page.compare(i, 7, "</span>") == 0) {
      fg = 7, bg = 0, i += 7;
    } else if (page[i] == '\n') {
      if (g.size() <= row) g.resize(row + 1);
      ++row, ++i;
    } else if (page[i] == '&') {
      std::size_t semi = page.find(';', i);
      std::string name = page.substr(i + 1, semi - i - 1);
      unsigned ch = name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : '?';
      put(g, row, {ch, fg, bg});
      i = semi + 1;
    } else {
      put(g, row, {next_code(page, i), fg, bg});
    }
  }
  return g;
}

// The palette positions a cell of ansilove's drawing should show.
std::set<int> ColoursOf(const Cell& c) {
  if (c.blank()) return {c.bg};
  if (c.ch == 0x2588) return {c.fg};  // the full block
  return {c.fg, c.bg};
}

struct Comparison {
  int cells = 0;
  int differing = 0;
  std::string first;  // where the first difference is, and what it is
};

#if ORVEX_HAVE_LIBPNG
// Draws `file` with ansilove in `dir` and compares each cell of its PNG with `grid`.
Comparison CompareWithAnsilove(const TempDir& dir, const std::string& file, const Grid& grid) {
  Comparison result;
  std::string png = dir.path("drawing.png");
  RunResult drawn = run_program("ansilove", {"-q", "-o", png, file});
  EXPECT_EQ(0, drawn.status) << file << ": " << drawn.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) {
    ADD_FAILURE() << file << ": ansilove's drawing cannot be read: " << image.message;
    return result;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << file << ": " << image.message;
    return result;
  }
  const int columns = int(image.width / 8), rows = int(image.height / 16);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      std::set<int> drawn_colours;
      for (int y = r * 16; y < r * 16 + 16; ++y) {
        for (int x = c * 8; x < c * 8 + 8; ++x) {
          const unsigned char* p = &pixels[(std::size_t(y) * image.width + x) * 3];
          unsigned rgb = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
          int k = 0;
          while (k < 16 && kPalette[k] != rgb) ++k;
          drawn_colours.insert(k);
        }
      }
      Cell shown;
      if (std::size_t(r) < grid.size() && std::size_t(c) < grid[r].size()) shown = grid[r][c];
      ++result.cells;
      if (drawn_colours != ColoursOf(shown)) {
        if (result.differing++ == 0)
          result.first = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                         ": U+" + std::to_string(shown.ch) + " in " + std::to_string(shown.fg) +
                         " on " + std::to_string(shown.bg);
      }
    }
  }
  return result;
}
#endif

class AgainstAnsilove : public testing::Test {
 protected:
  void SetUp() override {
#if !ORVEX_HAVE_LIBPNG
    GTEST_SKIP() << "built without libpng (Debian: libpng-dev): ansilove's drawings cannot be "
                    "read, the check against them is not run";
#endif
    if (!have_command("ansilove"))
      GTEST_SKIP() << "no ansilove on this machine (Debian: ansilove): the check against its "
                      "drawings is not run";
  }

  // orvview's two forms of `file` in `cwd`, checked to have the same cells; the
  // terminal's cells compared with ansilove's drawing.
  Comparison Compare(const std::string& file, const std::string& cwd) {
    RunOptions opt;
    opt.cwd = cwd;
    RunResult terminal = run_program(ORVVIEW_BIN, {file}, opt);
    RunResult page = run_program(ORVVIEW_BIN, {"--html", file}, opt);
    EXPECT_EQ(0, terminal.status) << file;
    EXPECT_EQ(0, page.status) << file;
    Grid grid = TerminalGrid(terminal.out);
    EXPECT_TRUE(grid == PageGrid(page.out)) << file << ": the page's cells are not the terminal's";
#if ORVEX_HAVE_LIBPNG
    Comparison c = CompareWithAnsilove(dir_, cwd + "/" + file, grid);
    std::printf("%s: %d of %d cells differ from ansilove's drawing%s%s\n", file.c_str(),
                c.differing, c.cells, c.differing ? ", the first at " : "", c.first.c_str());
    return c;
#else
    return {};
#endif
  }

  TempDir dir_;
};

TEST_F(AgainstAnsilove, TheArtItShips) {
  if (read_file(std::string(kExamples) + kArt[0]).empty())
    GTEST_SKIP() << "ansilove's example art is not installed in " << kExamples;
  for (const char* art : kArt) {
    Comparison c = Compare(art, kExamples);
    EXPECT_GT(c.cells, 80 * 20) << art;
    EXPECT_EQ(0, c.differing) << art << ": the first at " << c.first;
  }
}

// ansilove knows no brace codes: it draws the page code "{PC" at the end of each
// bulletin as its three characters, where orvview shows nothing. Those three cells
// are the only ones that may differ.
TEST_F(AgainstAnsilove, TheDemosBulletins) {
  DemoBoard board("ANSI");
  ASSERT_EQ(0, board.status);
  for (const char* name : kBulletinNames) {
    Comparison c = Compare(name, board.dir.path());
    EXPECT_LE(c.differing, 3) << name << ": the first at " << c.first;
  }
}

}  // namespace
