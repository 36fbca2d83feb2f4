#include "codes/colour.h"

#include <cstring>

// Table order is the order in which a name is tested and fixes the brace codes; it is
// also the order of the DOS palette, whose colours the last column holds.
const ColourName kColourTable[kColourNames] = {
    {"BLACK", "{F1", "\033[2;30m", 0x000000},
    {"BLUE", "{F2", "\033[2;34m", 0x0000AA},
    {"GREEN", "{F3", "\033[2;32m", 0x00AA00},
    {"CYAN", "{F4", "\033[0;36m", 0x00AAAA},  // attribute 0, unlike the other dark colours
    {"RED", "{F5", "\033[2;31m", 0xAA0000},
    {"MAGENTA", "{F6", "\033[2;35m", 0xAA00AA},
    {"BROWN", "{F7", "\033[2;33m", 0xAA5500},
    {"LIGHTGRAY", "{F8", "\033[0m", 0xAAAAAA},  // the bare reset
    {"DARKGRAY", "{F9", "\033[0;30m", 0x555555},
    {"LIGHTBLUE", "{FA", "\033[1;34m", 0x5555FF},
    {"LIGHTGREEN", "{FB", "\033[1;32m", 0x55FF55},
    {"LIGHTCYAN", "{FC", "\033[1;36m", 0x55FFFF},
    {"LIGHTRED", "{FD", "\033[1;31m", 0xFF5555},
    {"LIGHTMAGENTA", "{FE", "\033[1;35m", 0xFF55FF},
    {"YELLOW", "{FF", "\033[1;33m", 0xFFFF55},
    {"WHITE", "{FG", "\033[0;1m", 0xFFFFFF},  // reset and bold, no colour number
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

const ColourName* colour_of_brace(char position) {
  for (const ColourName& row : kColourTable)
    if (row.orvex[2] == position) return &row;
  return nullptr;
}
