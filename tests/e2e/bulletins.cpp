#include "bulletins.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace fs = std::filesystem;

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
const Code kCodes[16] = {
    {"{F1", "\x1b[2;30m", 0},  {"{F2", "\x1b[2;34m", 1},  {"{F3", "\x1b[2;32m", 2},
    {"{F4", "\x1b[0;36m", 3},  {"{F5", "\x1b[2;31m", 4},  {"{F6", "\x1b[2;35m", 5},
    {"{F7", "\x1b[2;33m", 6},  {"{F8", "\x1b[0m", -1},    {"{F9", "\x1b[0;30m", 0},
    {"{FA", "\x1b[1;34m", 9},  {"{FB", "\x1b[1;32m", 10}, {"{FC", "\x1b[1;36m", 11},
    {"{FD", "\x1b[1;31m", 12}, {"{FE", "\x1b[1;35m", 13}, {"{FF", "\x1b[1;33m", 14},
    {"{FG", "\x1b[0;1m", 15},
};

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

std::string expected_terminal(const std::string& bulletin) {
  std::string out;
  walk(
      bulletin, [&](const Code& c) { out += c.ansi; }, [&](const std::string& t) { out += t; });
  return out + "\x1b[0m";
}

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

std::string section_html(const std::string& heading, const std::string& body) {
  return "<section>\n" + (heading.empty() ? "" : "<h2>" + heading + "</h2>\n") +
         "<pre class=\"bulletin\">\n" + body + "</pre>\n</section>\n";
}

std::string expected_page(const std::string& title, const std::string& sections) {
  static const char* const kPalette[16] = {
      "000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
      "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF"};
  std::string rules;
  for (int i = 0; i < 16; ++i)
    rules += ".f" + std::to_string(i) + " { color: #" + kPalette[i] + "; }\n";
  for (int i = 0; i < 16; ++i)
    rules += ".b" + std::to_string(i) + " { background-color: #" + kPalette[i] + "; }\n";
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
