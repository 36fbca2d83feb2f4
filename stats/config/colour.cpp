#include "config/colour.h"

#include <cstring>

// Table order is the order in which a name is tested and fixes the brace codes.
const ColourName kColourTable[kColourNames] = {
    {"BLACK", "{F1", "\033[2;30m"},
    {"BLUE", "{F2", "\033[2;34m"},
    {"GREEN", "{F3", "\033[2;32m"},
    {"CYAN", "{F4", "\033[0;36m"},  // attribute 0, unlike the other dark colours
    {"RED", "{F5", "\033[2;31m"},
    {"MAGENTA", "{F6", "\033[2;35m"},
    {"BROWN", "{F7", "\033[2;33m"},
    {"LIGHTGRAY", "{F8", "\033[0m"},  // the bare reset
    {"DARKGRAY", "{F9", "\033[0;30m"},
    {"LIGHTBLUE", "{FA", "\033[1;34m"},
    {"LIGHTGREEN", "{FB", "\033[1;32m"},
    {"LIGHTCYAN", "{FC", "\033[1;36m"},
    {"LIGHTRED", "{FD", "\033[1;31m"},
    {"LIGHTMAGENTA", "{FE", "\033[1;35m"},
    {"YELLOW", "{FF", "\033[1;33m"},
    {"WHITE", "{FG", "\033[0;1m"},  // reset and bold, no colour number
};

void colour_code(const char* name, const char* type, char* code) {
  for (const ColourName& row : kColourTable) {
    if (std::strcmp(row.name, name) != 0) continue;
    const char* chosen = std::strcmp(type, "ORVEX") == 0 ? row.orvex : row.ansi;
    std::strncpy(code, chosen, kColourCodeWidth - 1);
    code[kColourCodeWidth - 1] = '\0';
    return;
  }
}
