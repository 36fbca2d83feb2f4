/*
 * Decodes strictly, one character per call; message_text() walks its input with that decoder and
 * escapes what must not be shown raw.
 */
#include "view/utf8text.h"

std::size_t utf8_sequence(const unsigned char* s, std::size_t len, unsigned* code) {
  std::size_t need;
  unsigned min;
  if (s[0] < 0x80) {
    *code = s[0];
    return 1;
  } else if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    need = 2, min = 0x80, *code = s[0] & 0x1Fu;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    need = 3, min = 0x800, *code = s[0] & 0x0Fu;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    need = 4, min = 0x10000, *code = s[0] & 0x07u;
  } else {
    return 0;
  }
  if (len < need) return 0;
  for (std::size_t i = 1; i < need; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (s[i] & 0x3Fu);
  }
  // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below the 0x800 minimum
  // for three bytes, and ED A0 80 to the surrogate 0xD800.
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return need;
}

std::string message_text(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t len = text.size();
  std::string out;
  while (len > 0) {
    unsigned code = 0;
    std::size_t n = utf8_sequence(s, len, &code);
    bool shown = n > 0 && code >= 0x20 && !(code >= 0x7F && code <= 0x9F);
    // Stepping over just the bad byte keeps the loop moving and loses nothing after it: C3 41
    // becomes "\xc3A".
    if (n == 0) n = 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (shown) {
        out += static_cast<char>(s[i]);
      } else {
        out += "\\x";
        out += kHex[s[i] >> 4];
        out += kHex[s[i] & 15];
      }
    }
    s += n;
    len -= n;
  }
  return out;
}
