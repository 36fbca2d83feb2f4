// The expected report pages of orvstats, built once: the frame every bulletin has
// (clear code, two line ends, the centred title, "for", the centred board name, the
// rule lines, "{PC"), and DOS line ends.
#pragma once

#include <string>

// The rule line of a page: 79 times CP437 0xC4.
inline const std::string kRule(79, '\xC4');

// `text` with the blanks in front that centre it on an 80-column line.
inline std::string centred(const std::string& text) {
  int spaces = 40 - int(text.size() / 2);
  return std::string(spaces > 0 ? std::size_t(spaces) : 0, ' ') + text;
}

// `text` with every "\n" written as "\r\n", as the reports store it.
inline std::string dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The codes a page is written with.
struct PageCodes {
  std::string clear;  // "{CS" (ORVEX) or ESC "[2J" (ANSI)
  std::string text;   // the text colour's code, first on the page
  std::string line;   // the line colour's code, in front of each rule
};

// A whole page with "\n" line ends (dos() turns them into "\r\n"): `body` lies between
// the two rules and ends with its own line end.
inline std::string report_page(const PageCodes& c, const std::string& bbsname,
                               const std::string& title, const std::string& body,
                               int line_ends = 2) {
  return c.text + c.clear + std::string(std::size_t(line_ends), '\n') + centred(title) + "\n" +
         std::string(39, ' ') + "for\n" + centred(bbsname) + "\n" + c.line + kRule + "\n" + body +
         c.line + kRule + "\n{PC";
}
