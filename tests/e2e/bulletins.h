// The demo's fifteen bulletins, written by orvstats in a temporary copy of the sample
// board, and what orvview should make of them, built here from the bulletins' bytes
// with a colour table of the test's own.
#pragma once

#include <string>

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
