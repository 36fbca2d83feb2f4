#include "view/rendition.h"

namespace {

// DOS palette position of each ANSI colour number: black, red, green, brown, blue,
// magenta, cyan, light gray.
constexpr int kDosOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kLight = 8;  // the light half of the palette follows the dark half

// The parameters of "\033[...m"; an empty parameter is 0, a huge one stays huge.
template <typename Each>
void for_each_parameter(std::string_view sgr, Each each) {
  std::string_view params = sgr.substr(2, sgr.size() - 3);
  long value = 0;
  for (char c : params) {
    if (c == ';') {
      each(value);
      value = 0;
    } else if (value < 100000) {
      value = value * 10 + (c - '0');
    }
  }
  each(value);
}

}  // namespace

void Rendition::apply(std::string_view sgr) {
  if (sgr.size() < 3) return;
  int skip = 0;           // sub-parameters of an extended colour still to pass over
  bool extended = false;  // the parameter after 38 or 48, which says how many follow
  for_each_parameter(sgr, [&](long p) {
    if (extended) {
      extended = false;
      skip = p == 5 ? 1 : p == 2 ? 3 : 0;
      return;
    }
    if (skip > 0) {
      --skip;
      return;
    }
    if (p == 0) {
      *this = Rendition();
    } else if (p == 1) {
      light = true;
    } else if (p == 2 || p == 22) {
      light = false;
    } else if (p == 7 || p == 27) {
      reverse = p == 7;
    } else if (p == 8 || p == 28) {
      concealed = p == 8;
    } else if (p >= 30 && p <= 37) {
      foreground = int(p - 30);
    } else if (p == 39) {
      foreground = 7;
    } else if (p >= 40 && p <= 47) {
      background = int(p - 40);
    } else if (p == 49) {
      background = 0;
    } else if (p == 38 || p == 48) {
      extended = true;
    }
  });
}

int Rendition::shown_foreground() const {
  int fg = kDosOfAnsi[foreground] + (light ? kLight : 0);
  int bg = kDosOfAnsi[background];
  if (reverse) fg = bg;
  return concealed ? shown_background() : fg;
}

int Rendition::shown_background() const {
  return reverse ? kDosOfAnsi[foreground] + (light ? kLight : 0) : kDosOfAnsi[background];
}
