#include "view/rendition.h"

bool Rendition::apply(std::string_view sgr) {
  if (sgr.size() < 3) return true;
  // The parameters between "\033[" and "m"; an empty one is 0, a huge one stays huge.
  const char* at = sgr.data() + 2;
  const char* const end = sgr.data() + sgr.size() - 1;
  int skip = 0;           // sub-parameters of an extended colour still to pass over
  bool extended = false;  // the parameter after 38 or 48, which says how many follow
  bool all_applied = true;
  for (;;) {
    long p = 0;
    for (; at < end && *at != ';'; ++at)
      if (p < 100000) p = p * 10 + (*at - '0');
    if (extended) {
      extended = false;
      skip = p == 5 ? 1 : p == 2 ? 3 : 0;
    } else if (skip > 0) {
      --skip;
    } else if (p == 0) {
      *this = Rendition();
    } else if (p == 1) {
      light = true;
    } else if (p == 2 || p == 22) {
      light = false;
    } else if (p == 5 || p == 25) {
      blink = p == 5;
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
    } else {
      all_applied = false;
      extended = p == 38 || p == 48;
    }
    if (at == end) return all_applied;
    ++at;  // past the ';'
  }
}
