// The colours an SGR sequence selects, as a DOS screen shows them: sixteen
// foreground colours of the DOS palette on eight background colours (sixteen with
// iCE colours, where blink shows as a bright background). Attribute 1 (bold)
// chooses the light half of the palette and attribute 2 (dim) the dark half, as the
// colour table uses them ("\033[1;34m" is LIGHTBLUE, "\033[2;34m" is BLUE).
#pragma once

#include <cstdint>
#include <string_view>

// What one cell of the screen shows: the DOS palette positions (0..15, the colour
// table's order) of its foreground and background, and whether it blinks.
using Look = uint16_t;
constexpr Look kForegroundBits = 0x00F;
constexpr Look kBackgroundBits = 0x0F0;
constexpr Look kBlinkBit = 0x100;
constexpr Look kDefaultLook = 0x007;  // LIGHTGRAY on BLACK, the screen after a reset

constexpr int foreground_of(Look l) { return l & kForegroundBits; }
constexpr int background_of(Look l) { return (l & kBackgroundBits) >> 4; }
constexpr Look make_look(int foreground, int background, bool blink) {
  return Look(foreground | background << 4 | (blink ? kBlinkBit : 0));
}

struct Rendition {
  int foreground = 7;      // ANSI colour number 0..7 (30..37 less 30)
  int background = 0;      // ANSI colour number 0..7 (40..47 less 40)
  bool light = false;      // attribute 1; cleared by 2, 22 and 0
  bool blink = false;      // attribute 5; cleared by 25 and 0
  bool reverse = false;    // attribute 7; cleared by 27 and 0
  bool concealed = false;  // attribute 8; cleared by 28 and 0

  // Applies the SGR sequence `sgr` ("\033[" parameters "m"). Parameters other than
  // 0, 1, 2, 5, 7, 8, 22, 25, 27, 28, 30..37, 39, 40..47, 49 change nothing; those of
  // the extended colours 38 and 48 ("5;n", "2;r;g;b") are skipped with them. Returns
  // true when every parameter was one of those it applies: a terminal then shows the
  // sequence as a DOS screen does.
  bool apply(std::string_view sgr);

  // The look of text written in this rendition; `ice`: blink shows as the light
  // half of the background colours, and nothing blinks.
  Look look(bool ice) const;

  // The rendition in ten bits, and back, to keep beside each SGR sequence of a screen.
  uint16_t packed() const {
    return uint16_t(foreground | background << 3 | light << 6 | blink << 7 | reverse << 8 |
                    concealed << 9);
  }
  static Rendition unpacked(uint16_t bits) {
    return {bits & 7,
            bits >> 3 & 7,
            (bits >> 6 & 1) != 0,
            (bits >> 7 & 1) != 0,
            (bits >> 8 & 1) != 0,
            (bits >> 9 & 1) != 0};
  }
};

// The DOS palette position of each ANSI colour number (black, red, green, brown,
// blue, magenta, cyan, light gray), and the other way round: the table is its own
// inverse, as red and blue, brown and cyan only trade places.
inline constexpr int kDosOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline Look Rendition::look(bool ice) const {
  constexpr int kLight = 8;  // the light half of the palette follows the dark half
  int fg = kDosOfAnsi[foreground] + (light ? kLight : 0);
  int bg = kDosOfAnsi[background] + (ice && blink ? kLight : 0);
  if (reverse) {
    int swapped = fg;
    fg = bg;
    bg = swapped;
  }
  if (concealed) fg = bg;
  return make_look(fg, bg, blink && !ice);
}
