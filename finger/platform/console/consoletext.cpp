// Turning console text into UTF-8 or into system log lines.
#include "platform/console/consoletext.h"

#include <cstdint>

#include "platform/console/utf8.h"

namespace {

// Code page 437, bytes 0x80-0xFF, as Unicode code points, eight a row.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Plain ASCII stand-ins for bytes 0x80-0xFF, sixteen a row.
const char kCp437Ascii[129] =
    "CueaaaaceeeiiiAA"   // 80  accented letters
    "EaAooouuyOUcLYPf"   // 90  letters, currency signs
    "aiounNao?--//!<>"   // A0  letters, punctuation
    "###|++++++|+++++"   // B0  shades, box drawing
    "++++-++++++++=++"   // C0  box drawing
    "+++++++++++#####"   // D0  box drawing, blocks
    "aBGpSsutFTOd8fen"   // E0  Greek letters, mathematical signs
    "=+><||/~o..vn2* ";  // F0  mathematical signs, the filled square, no-break space

void append_utf8(std::string& out, uint16_t u) {
  if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (u & 0x3F));
}

void push_trimmed(std::vector<std::string>& lines, const std::string& line) {
  std::size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string::npos) return;
  std::size_t b = line.find_last_not_of(" \t\r");
  lines.push_back(line.substr(a, b - a + 1));
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (unsigned char c : text) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      append_utf8(out, kCp437High[c - 0x80]);
  }
  return out;
}

char cp437_to_ascii(unsigned char c) {
  return c < 0x80 ? static_cast<char>(c) : kCp437Ascii[c - 0x80];
}

std::vector<std::string> log_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {  // ESC [ parameters final-byte, or ESC and one byte
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (c == '\n') {
      push_trimmed(lines, line);
      line.clear();
    } else if (c != 0xFE && c != '\r') {
      line += static_cast<char>(c);
    }
  }
  push_trimmed(lines, line);
  return lines;
}

log_priority priority_of(int stream, std::string_view line) {
  if (stream != 2) return log_priority::debug;
  return line.substr(0, 7) == "Warning" ? log_priority::warning : log_priority::error;
}

std::vector<std::string> journal_lines(std::string_view cp437, std::string_view text) {
  // The program's own text is turned into UTF-8 first, less its status mark, which
  // log_lines would drop anyway; the user's text is made valid UTF-8 by escaping.
  std::string own;
  for (char c : cp437)
    if (static_cast<unsigned char>(c) != 0xFE) own += c;
  std::string all = cp437_to_utf8(own);
  static const char kHex[] = "0123456789abcdef";
  while (!text.empty()) {
    std::size_t n = utf8_sequence(text);
    if (n == 0) {
      unsigned char b = static_cast<unsigned char>(text[0]);
      all += "\\x";
      all += kHex[b >> 4];
      all += kHex[b & 15];
      n = 1;
    } else {
      all.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return log_lines(all);
}
