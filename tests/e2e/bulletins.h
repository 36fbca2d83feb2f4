// The demo's fifteen bulletins, written by orvstats in a temporary copy of the sample
// board, and what orvview should make of them, built here from the bulletins' bytes
// with a colour table of the test's own; and the character cells orvview's two
// forms show, read back from their bytes.
#pragma once

#include <string>
#include <vector>

#include "support/tempdir.h"

// The default file names of the fifteen reports.
extern const char* const kBulletinNames[15];

// The sample board with its colours and `type` ("ANSI" or "ORVEX"), and `orvstats -*`
// run in it; the bulletins lie in dir.
struct DemoBoard {
  explicit DemoBoard(const char* type);
  std::string bulletin(const char* name) const { return dir.read(name); }
  TempDir dir;
  int status = -1;  // orvstats' exit status
};

// What `orvview FILE` writes for a bulletin of orvstats: UTF-8, LF line ends, the
// brace codes as their ANSI codes, no clear-screen or page codes, a reset at the end.
// Fails the test on a byte it does not expect in a bulletin.
std::string expected_terminal(const std::string& bulletin);

// The text between "<pre class=\"bulletin\">\n" and "</pre>" that `orvview --html`
// writes for the same bulletin.
std::string expected_html_body(const std::string& bulletin);

// The whole page `orvview --html --title TITLE` writes for `sections` (already
// framed by section_html).
std::string expected_page(const std::string& title, const std::string& sections);
// One file's section; `heading` empty for none.
std::string section_html(const std::string& heading, const std::string& body);

// The VGA palette in the colour table's order (0xRRGGBB): the page's, ansilove's.
extern const unsigned kPalette[16];

// One character cell as orvview's output shows it: the character and its DOS
// palette colours.
struct Cell {
  unsigned ch = ' ';  // the code point shown
  int fg = 7, bg = 0;
  bool blank() const { return ch == ' ' || ch == 0xA0; }
  // What shows: a blank shows no foreground.
  bool operator==(const Cell& o) const {
    return ch == o.ch && bg == o.bg && (fg == o.fg || blank());
  }
};
using Grid = std::vector<std::vector<Cell>>;  // the rows, each as long as written

// The code point of the UTF-8 sequence at s[i], which it passes.
unsigned next_code(const std::string& s, std::size_t& i);
// The cells of orvview's terminal form: its SGR sequences read as the DOS palette
// (1 the light half, 2 and 22 the dark one, 7 reverse, 100..107 a bright background).
Grid terminal_cells(const std::string& out);
// The cells of the first <pre> of orvview's page: the classes "fN" and "bN" of its
// spans.
Grid page_cells(const std::string& page);

// A SAUCE record as an ANSI editor writes it, with `title`, the width `columns`,
// `flags` (bit 0: iCE colours) and `comments` lines of comment announced.
std::string sauce_record(const std::string& title, int columns, int flags, int comments = 0);

// orvview's two forms of `file`, run in `cwd`; a failure unless both end with 0.
struct BothForms {
  std::string terminal, page;
};
BothForms view_both_forms(const std::string& cwd, const std::string& file);
