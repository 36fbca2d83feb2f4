// The page in a real browser: headless Chromium loads orvview's page of an ANSI and
// of an ORVEX bulletin and of a board screen drawn with cursor moves, and every
// character must show in the colours, foreground and background, that the terminal
// rendering of the same file gives it; each screen's rows must stay rows, none
// wrapped and none wider than the screen's box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "bulletins.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

// Appended by the test to a copy of the page (orvview writes no script): lists the
// computed colour, background and text of every text node in the screens, one per
// line, the text percent-encoded; then, for each screen, its rows, the lines the
// browser laid them out in, and the widths of its content and of its box.
const char kProbe[] = R"(<script>
const lines = [];
const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n; (n = walk.nextNode());) {
  if (!n.parentElement.closest('pre.bulletin')) continue;
  const style = getComputedStyle(n.parentElement);
  lines.push('text|' + style.color + '|' + style.backgroundColor + '|' +
             encodeURIComponent(n.data));
}
for (const pre of document.querySelectorAll('pre.bulletin')) {
  const rows = pre.textContent.replace(/\n$/, '').split('\n').length;  // a last line end ends a row
  const height = pre.getBoundingClientRect().height;
  const line = parseFloat(getComputedStyle(pre).lineHeight);
  lines.push('layout|' + rows + '|' + Math.round(height / line) + '|' + pre.scrollWidth + '|' +
             pre.clientWidth);
}
const out = document.createElement('pre');
out.id = 'probe';
out.textContent = '\n' + lines.join('\n') + '\n';
document.body.appendChild(out);
</script>
)";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t next; (next = s.find(sep, at)) != std::string::npos; at = next + 1)
    parts.push_back(s.substr(at, next - at));
  parts.push_back(s.substr(at));
  return parts;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The palette position of a computed colour "rgb(r, g, b)"; a transparent
// background ("rgba(0, 0, 0, 0)") is the screen's black. -1 for any other colour.
int PaletteOf(const std::string& css) {
  if (css == "rgba(0, 0, 0, 0)") return 0;
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(css.c_str(), "rgb(%u, %u, %u)", &r, &g, &b) != 3) return -1;
  for (int k = 0; k < 16; ++k)
    if (kPalette[k] == (r << 16 | g << 8 | b)) return k;
  return -1;
}

struct Shown {
  Grid cells;  // of every screen on the page, one after another
  struct Layout {
    int rows, lines, content_width, box_width;
  };
  std::vector<Layout> layouts;
};

// Loads `page` with the probe in Chromium; what it reports, or nothing with a
// failure.
Shown BrowserShows(const TempDir& dir, const std::string& page) {
  dir.write("probe.html", page + kProbe);
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + dir.path("profile"),
                                   "--virtual-time-budget=10000",
                                   "--dump-dom",
                                   "file://" + dir.path("probe.html")};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  RunOptions opt;
  opt.setenv = {"HOME=" + dir.path("home")};
  opt.timeout_seconds = 120;
  RunResult r = run_program("chromium", args, opt);
  std::size_t start = r.out.find("<pre id=\"probe\">");
  std::size_t end = r.out.find("</pre>", start);
  if (r.status != 0 || start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "chromium status " << r.status << "\n" << r.err.substr(0, 2000);
    return {};
  }
  Shown shown;
  shown.cells.emplace_back();
  for (const std::string& line : Split(r.out.substr(start, end - start), '\n')) {
    std::vector<std::string> f = Split(line, '|');
    if (f[0] == "text" && f.size() == 4) {
      std::string text = PercentDecoded(f[3]);
      for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
          shown.cells.emplace_back();
          ++i;
        } else {
          shown.cells.back().push_back({next_code(text, i), PaletteOf(f[1]), PaletteOf(f[2])});
        }
      }
    } else if (f[0] == "layout" && f.size() == 5) {
      shown.layouts.push_back({std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])});
    }
  }
  return shown;
}

// The terminal form's cells of `file` in `cwd` against those the browser shows of
// its page.
void ExpectTheSameCells(const std::string& cwd, const std::string& file) {
  BothForms forms = view_both_forms(cwd, file);
  TempDir dir;
  Grid expected = terminal_cells(forms.terminal);
  Shown shown = BrowserShows(dir, forms.page);
  // The terminal's last line end ends the text; the page's last row is then empty.
  if (!shown.cells.empty() && shown.cells.back().empty()) shown.cells.pop_back();
  ASSERT_GT(expected.size(), 10u) << file;
  ASSERT_EQ(expected.size(), shown.cells.size()) << file;
  for (std::size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(expected[row].size(), shown.cells[row].size()) << file << " row " << row + 1;
    for (std::size_t c = 0; c < expected[row].size(); ++c) {
      const Cell &want = expected[row][c], &got = shown.cells[row][c];
      EXPECT_TRUE(want == got) << file << " row " << row + 1 << " column " << c + 1 << ": U+"
                               << std::hex << want.ch << std::dec << " in " << want.fg << " on "
                               << want.bg << ", shown U+" << std::hex << got.ch << std::dec
                               << " in " << got.fg << " on " << got.bg;
    }
  }
  ASSERT_EQ(1u, shown.layouts.size()) << file;
  const Shown::Layout& l = shown.layouts[0];
  EXPECT_EQ(l.rows, l.lines) << file << ": rows wrapped by the browser";
  EXPECT_LE(l.content_width, l.box_width) << file << ": rows wider than the screen's box";
}

class Browser : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_command("chromium"))
      GTEST_SKIP() << "no chromium on this machine: the browser check is not run";
  }
};

TEST_F(Browser, ShowsTheColoursOfTheTerminal) {
  const struct {
    const char* type;
    const char* bulletin;
  } cases[] = {
      {"ANSI", "CLBD.TXT"},
      {"ORVEX", "TTCL.TXT"},
  };
  for (const auto& c : cases) {
    DemoBoard board(c.type);
    ASSERT_EQ(0, board.status);
    ExpectTheSameCells(board.dir.path(), c.bulletin);
  }
}

// A board screen of the test's own, 64 columns wide by its SAUCE record, in iCE
// colours: full rows of half blocks on a background, a box drawn by positioning and
// its shadow by moving down and back, shades erased to the row's end, a bright
// background.
TEST_F(Browser, DrawsAScreenRowForRow) {
  std::string screen = "\x1b[0m\x1b[2J\x1b[1;34;44m";
  for (int row = 0; row < 3; ++row) screen += std::string(64, '\xDC');
  screen += "\x1b[0m\x1b[6;10H\x1b[1;37;41m  Board  \x1b[0m\x1b[1B\x1b[8D\x1b[1;30m" +
            std::string(9, '\xDF') + "\x1b[9;1H\x1b[36m" + std::string(20, '\xB1') +
            "\x1b[46m\x1b[K\r\n\x1b[0;5;35;44mbright\x1b[0m\r\n";
  for (int row = 0; row < 6; ++row) screen += "\x1b[" + std::to_string(31 + row) + "m\xB2\xDB\r\n";
  TempDir dir;
  dir.write("WELCOME.ANS", screen + "\x1a" + sauce_record("Welcome", 64, 1));
  ExpectTheSameCells(dir.path(), "WELCOME.ANS");
}

}  // namespace
