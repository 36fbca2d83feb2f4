// The colours an SGR sequence selects, as a DOS screen shows them: sixteen
// foreground colours of the DOS palette on eight background colours. Attribute 1
// (bold) chooses the light half of the palette and attribute 2 (dim) the dark half,
// as the colour table uses them ("\033[1;34m" is LIGHTBLUE, "\033[2;34m" is BLUE).
#pragma once

#include <string_view>

struct Rendition {
  int foreground = 7;      // ANSI colour number 0..7 (30..37 less 30)
  int background = 0;      // ANSI colour number 0..7 (40..47 less 40)
  bool light = false;      // attribute 1; cleared by 2, 22 and 0
  bool reverse = false;    // attribute 7; cleared by 27 and 0
  bool concealed = false;  // attribute 8; cleared by 28 and 0

  // Applies the SGR sequence `sgr` ("\033[" parameters "m"). Parameters other than
  // 0, 1, 2, 7, 8, 22, 27, 28, 30..37, 39, 40..47, 49 change nothing; those of the
  // extended colours 38 and 48 ("5;n", "2;r;g;b") are skipped with them.
  void apply(std::string_view sgr);

  // The DOS palette positions (0..15, the colour table's order) shown.
  int shown_foreground() const;
  int shown_background() const;
};
