/*
 * Builds two constant 256-entry tables during static initialisation, one for the terminal and one
 * for the page, so that put_forms only has to look up and copy. The accessors return pointers into
 * them, indexed by the raw byte.
 */
#include "view/charforms.h"

#include "codes/cp437.h"

namespace {

// The characters code page 437 shows for the control bytes a caller's terminal
// draws (view/decoder.h says which); 0 for the others.
const char16_t kControlGlyphs[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0,       // 00 ☺ ☻ ♥ ♦ ♣ ♠
    0,      0,      0,      0,      0,      0,      0x266B, 0x263C,  // 08 ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10 ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0,      0,      0x221F, 0x2194, 0x25B2, 0x25BC,  // 18 ↑ ↓ ∟ ↔ ▲ ▼
};

// The UTF-8 of `u` (below U+10000) in `f`.
void put_utf8(CharForm& f, unsigned u) {
  // No one-byte case: the smallest glyph in the table is 0x00A7. 0x00B6 becomes C2 B6.
  if (u < 0x800) {
    f.bytes[0] = char(0xC0 | (u >> 6));
    f.bytes[1] = char(0x80 | (u & 0x3F));
    f.len = 2;
    return;
  }
  // 0x2665 becomes E2 99 A5.
  f.bytes[0] = char(0xE0 | (u >> 12));
  f.bytes[1] = char(0x80 | ((u >> 6) & 0x3F));
  f.bytes[2] = char(0x80 | (u & 0x3F));
  f.len = 3;
}

// Wraps the array so that make_forms can return it by value.
struct Forms {
  CharForm of[256];
};

Forms make_forms(bool page) {
  Forms t{};
  for (int c = 0; c < 256; ++c) {
    CharForm& f = t.of[c];
    const char* reference = !page      ? nullptr
                            : c == '&' ? "&amp;"
                            : c == '<' ? "&lt;"
                            : c == '>' ? "&gt;"
                                       : nullptr;
    // Tested before the control range, where byte 0 has no glyph.
    if (c == 0) {  // a blank cell of the screen
      f.len = 1;
      f.bytes[0] = ' ';
    } else if (c < 0x20) {
      put_utf8(f, kControlGlyphs[c]);
    } else if (reference) {
      // At most 5 bytes, copied without the terminating NUL; `len` marks the end.
      f.len = static_cast<unsigned char>(std::strlen(reference));
      std::memcpy(f.bytes, reference, f.len);
    } else {
      f.len = static_cast<unsigned char>(cp437_to_utf8(static_cast<unsigned char>(c), f.bytes));
    }
  }
  return t;
}

const Forms kTerminal = make_forms(false);
const Forms kPage = make_forms(true);

}  // namespace

const CharForm* terminal_forms() { return kTerminal.of; }
const CharForm* page_forms() { return kPage.of; }
