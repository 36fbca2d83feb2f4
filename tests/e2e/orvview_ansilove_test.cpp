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
    BothForms forms = view_both_forms(cwd, file);
    Grid grid = terminal_cells(forms.terminal);
    EXPECT_TRUE(grid == page_cells(forms.page))
        << file << ": the page's cells are not the terminal's";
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
