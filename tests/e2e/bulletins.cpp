/*
 * Supplies the end-to-end tests with demo bulletins, the output expected for them, and readers
 * that turn real output back into cells. A DemoBoard makes the bulletins by running the report
 * program on a copy of the sample board. The expected terminal text and HTML body both come from
 * one walk over a bulletin's bytes, so they share one reading of its codes. The terminal and page
 * readers go the other way, filling the same kind of Grid with the same palette numbers, so the
 * two forms can be compared cell by cell.
 */
#include "bulletins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/process.h"

namespace fs = std::filesystem;

// Listed in the order of kReportOrder, not of the report bits: TTMS follows CLBD although its bit
// is the lower one.
const char* const kBulletinNames[15] = {
    "TTDK.TXT", "TTDN.TXT", "TTUK.TXT", "TTUN.TXT", "TTCL.TXT", "TTMP.TXT", "TTTL.TXT", "CLBD.TXT",
    "TTMS.TXT", "BDAY.TXT", "TWIT.TXT", "COMP.TXT", "UGRP.TXT", "ULST.TXT", "DOBB.TXT",
};

namespace {

// The colour codes as the board defines them, and the palette class each shows in
// (-1: the page's own light gray, no span).
struct Code {
  const char* brace;
  const char* ansi;
  int shown;
};
// Palette classes do not follow the ANSI digits: 34 is blue, class 1, and a leading 1 adds 8, so
// 1;34 is class 9.
const Code kCodes[16] = {
    {"{F1", "\x1b[2;30m", 0},  {"{F2", "\x1b[2;34m", 1},  {"{F3", "\x1b[2;32m", 2},
    {"{F4", "\x1b[0;36m", 3},  {"{F5", "\x1b[2;31m", 4},  {"{F6", "\x1b[2;35m", 5},
    {"{F7", "\x1b[2;33m", 6},  {"{F8", "\x1b[0m", -1},    {"{F9", "\x1b[0;30m", 0},
    {"{FA", "\x1b[1;34m", 9},  {"{FB", "\x1b[1;32m", 10}, {"{FC", "\x1b[1;36m", 11},
    {"{FD", "\x1b[1;31m", 12}, {"{FE", "\x1b[1;35m", 13}, {"{FF", "\x1b[1;33m", 14},
    {"{FG", "\x1b[0;1m", 15},
};

// Appends at the row's right end, so cells must arrive from left to right; rows skipped on the way
// down are left empty.
void put(Grid& g, std::size_t row, const Cell& cell) {
  if (g.size() <= row) g.resize(row + 1);
  g[row].push_back(cell);
}

// compare stops at the end of s, so a code cut short there does not match; `at` must not lie past
// the end.
bool starts(const std::string& s, std::size_t at, const char* prefix) {
  return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Walks a bulletin: `code(c)` for each colour code, `text(utf8)` for each character
// (a line end as "\n"); the clear-screen and page codes give nothing.
template <typename OnCode, typename OnText>
void walk(const std::string& b, OnCode code, OnText text) {
  std::size_t i = 0;
  while (i < b.size()) {
    const Code* found = nullptr;
    // No code is a prefix of another, so at most one entry matches and the loop needs no early
    // exit.
    for (const Code& c : kCodes)
      if (starts(b, i, c.brace) || starts(b, i, c.ansi)) found = &c;
    if (found) {
      code(*found);
      i += starts(b, i, found->brace) ? 3 : std::char_traits<char>::length(found->ansi);
    } else if (starts(b, i, "\x1b[2J") || starts(b, i, "{CS") || starts(b, i, "{PC")) {
      i += starts(b, i, "\x1b[2J") ? 4 : 3;
    } else if (starts(b, i, "\r\n")) {
      text("\n");
      i += 2;
    } else {
      // Codes were tried first, so a "{" that begins none of them is plain text here. A lone "\n"
      // also lands here and fails the test, since line ends must be "\r\n".
      unsigned char c = static_cast<unsigned char>(b[i++]);
      if (c == 0xC4) {
        text("\xE2\x94\x80");  // ─
      } else if (c == 0xFE) {
        text("\xE2\x96\xA0");  // ■
      } else {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unexpected byte " << int(c) << " at " << i - 1;
        text(std::string(1, char(c)));
      }
    }
  }
}

}  // namespace

// APATH is "." and the program runs inside the copy, so the sample board itself is not written to.
// The exit status is only stored, for the test to check.
DemoBoard::DemoBoard(const char* type) {
  fs::copy(SAMPLE_BOARD, dir.path(), fs::copy_options::recursive);
  dir.write("ORVSTATS.CFG", std::string("SYSOP       Night Owl\r\n"
                                        "BBSNAME     The Night Owl's Roost  +1 555 0142\r\n"
                                        "APATH       .\r\nTYPE        ") +
                                type +
                                "\r\nTEXTCOLOUR  LightGray\r\nLINECOLOUR  LightBlue\r\n"
                                "NAMECOLOUR  Yellow\r\nDATACOLOUR  LightGreen\r\n");
  RunOptions opt;
  opt.cwd = dir.path();
  status = run_program(ORVSTATS_BIN, {"-*"}, opt).status;
}

// Brace codes come out as their ANSI equivalents, so both bulletin types give the same text; the
// closing reset is added whatever the last colour was.
std::string expected_terminal(const std::string& bulletin) {
  std::string out;
  walk(
      bulletin, [&](const Code& c) { out += c.ansi; }, [&](const std::string& t) { out += t; });
  return out + "\x1b[0m";
}

// `colour` is the class last asked for, `open` that of the span now open (-1 for none). A span
// changes only when a character needs it: {FF, A, B, {F8, C opens f14 before A, closes it before C
// and opens nothing more.
std::string expected_html_body(const std::string& bulletin) {
  std::string out;
  int colour = -1, open = -1;
  walk(
      bulletin, [&](const Code& c) { colour = c.shown; },
      [&](const std::string& t) {
        if (t != "\n" && colour != open) {  // a line end shows no colour: no span of its own
          if (open >= 0) out += "</span>";
          if (colour >= 0) out += "<span class=\"f" + std::to_string(colour) + "\">";
          open = colour;
        }
        out += t == "<" ? "&lt;" : t == ">" ? "&gt;" : t == "&" ? "&amp;" : t;
      });
  if (open >= 0) out += "</span>";
  return out;
}

// Bit 0 is blue, bit 1 green, bit 2 red and bit 3 the light half; entry 6 is brown, not the dark
// yellow this pattern would give.
const unsigned kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The code point of the UTF-8 sequence at s[i], which it passes.
unsigned next_code(const std::string& s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  // The mask keeps the lead byte's payload bits. For E2 94 80, `more` is 2 and the mask 0x0F,
  // giving 2, then 0x94, then 0x2500.
  unsigned code = more == 0 ? c : c & (0x3F >> more);
  for (; more > 0 && i < s.size(); --more) code = code << 6 | (s[i++] & 0x3F);
  return code;
}

Grid terminal_cells(const std::string& out) {
  // Maps ANSI colour digits to palette numbers, where red and blue change places: 1 becomes 4, 4
  // becomes 1, 3 becomes 6.
  static const int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Grid g;
  std::size_t row = 0, i = 0;
  int fg = 7, bg = 0;
  bool light = false, reverse = false, concealed = false;
  while (i < out.size()) {
    if (out[i] == '\x1b') {
      std::size_t end = out.find('m', i);
      // The added ";" ends the last parameter like the others, and an empty list yields one empty
      // parameter, which atoi reads as 0, a reset.
      std::string params = out.substr(i + 2, end - i - 2) + ";";
      for (std::size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos;
           at = semi + 1) {
        int p = std::atoi(params.substr(at, semi - at).c_str());
        if (p == 0) {
          fg = 7, bg = 0, light = reverse = concealed = false;
        } else if (p == 1 || p == 2 || p == 22) {
          // Dim (2) counts as normal intensity, the same as 22.
          light = p == 1;
        } else if (p == 7 || p == 27) {
          reverse = p == 7;
        } else if (p == 8 || p == 28) {
          concealed = p == 8;
        } else if (p >= 30 && p <= 37) {
          fg = kDos[p - 30];
        } else if (p >= 40 && p <= 47) {
          bg = kDos[p - 40];
        } else if (p >= 100 && p <= 107) {
          bg = kDos[p - 100] + 8;
        } else if (p == 39) {
          fg = 7;
        } else if (p == 49) {
          bg = 0;
        } else if (p != 5 && p != 25) {  // blink shows no colour of its own
          ADD_FAILURE() << "SGR parameter " << p << " in orvview's output";
        }
      }
      i = end + 1;
    } else if (out[i] == '\n') {
      // Gives a blank line its own empty row, even when no cell follows it.
      if (g.size() <= row) g.resize(row + 1);
      ++row, ++i;
    } else {
      // Light is added only here, so 1;34 and 34;1 both give 9. The swap comes after it and
      // carries the light half to the background; concealment comes last, to match the final
      // background.
      Cell c{next_code(out, i), fg + (light ? 8 : 0), bg};
      if (reverse) std::swap(c.fg, c.bg);
      if (concealed) c.fg = c.bg;
      put(g, row, c);
    }
  }
  return g;
}

Grid page_cells(const std::string& page) {
  Grid g;
  // Reads only the first bulletin on the page. The line end right after the opening tag belongs to
  // the markup and is no row.
  std::size_t i = page.find('\n', page.find("<pre class=\"bulletin\"")) + 1;
  std::size_t end = page.find("</pre>", i), row = 0;
  int fg = 7, bg = 0;
  while (i < end) {
    if (page.compare(i, 13, "<span class=\"") == 0) {
      std::size_t close = page.find('"', i + 13);
      // The leading space lets the first class match " f" or " b" too: "f14 b1" gives 14 and 1. An
      // absent class means the page's default, 7 or 0.
      std::string classes = " " + page.substr(i + 13, close - i - 13);
      std::size_t f = classes.find(" f"), b = classes.find(" b");
      fg = f == std::string::npos ? 7 : std::atoi(classes.c_str() + f + 2);
      bg = b == std::string::npos ? 0 : std::atoi(classes.c_str() + b + 2);
      i = close + 2;
    } else if (page.compare(i, 7, "</span>") == 0) {
      // Spans are taken as never nested, so a closing one returns to the defaults.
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

std::string section_html(const std::string& heading, const std::string& body) {
  return "<section>\n" + (heading.empty() ? "" : "<h2>" + heading + "</h2>\n") +
         "<pre class=\"bulletin\">\n" + body + "</pre>\n</section>\n";
}

// Title and sections go in as given, so the caller must have escaped them already.
std::string expected_page(const std::string& title, const std::string& sections) {
  std::string rules;
  char rgb[8];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(rgb, sizeof rgb, "%06X", kPalette[i]);
    rules += ".f" + std::to_string(i) + " { color: #" + rgb + "; }\n";
  }
  for (int i = 0; i < 16; ++i) {
    std::snprintf(rgb, sizeof rgb, "%06X", kPalette[i]);
    rules += ".b" + std::to_string(i) + " { background-color: #" + rgb + "; }\n";
  }
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         title +
         "</title>\n<style>\n"
         "body { margin: 0; padding: 1em; background: #000000; color: #AAAAAA; }\n"
         "h2 { margin: 0 0 0.5em; font: bold 1em monospace; }\n"
         "section { margin: 0 0 2em; }\n"
         "pre.bulletin { box-sizing: content-box; width: 80ch; margin: 0; padding: 0;\n"
         "  font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;\n"
         "  line-height: 1; white-space: pre;\n"
         "  background: #000000; color: #AAAAAA; }\n" +
         rules + "</style>\n</head>\n<body>\n" + sections + "</body>\n</html>\n";
}

// Spelled from the record's format: "SAUCE00", the title (35 bytes), author and
// group (20 each), the date (8), the file size (4), data type 1 (character) and file
// type 1 (ANSI), the width (2), the height and two more (6), the comment lines (1),
// the flags (1), the font name (22).
std::string sauce_record(const std::string& title, int columns, int flags, int comments) {
  // The title may have at most 35 characters, or the padding length would wrap round.
  std::string r = "SAUCE00" + title + std::string(35 - title.size(), ' ');
  r += std::string(20, ' ') + std::string(20, ' ') + "20261224" + std::string(4, '\0');
  // The width goes low byte first: 300 becomes 0x2C, 0x01. A list of characters keeps a zero high
  // byte, at which a string literal would end.
  r += {'\x01', '\x01', char(columns & 0xFF), char(columns >> 8)};
  r += std::string(6, '\0') + char(comments) + char(flags) + "IBM VGA" + std::string(15, '\0');
  EXPECT_EQ(128u, r.size());
  return r;
}

// Expectations rather than assertions, so both outputs are returned even when a run fails.
BothForms view_both_forms(const std::string& cwd, const std::string& file) {
  RunOptions opt;
  opt.cwd = cwd;
  RunResult terminal = run_program(ORVVIEW_BIN, {file}, opt);
  RunResult page = run_program(ORVVIEW_BIN, {"--html", file}, opt);
  EXPECT_EQ(0, terminal.status) << file << ": " << terminal.err;
  EXPECT_EQ(0, page.status) << file << ": " << page.err;
  return {terminal.out, page.out};
}
