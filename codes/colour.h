// The sixteen colour names and their output codes: the BBS's brace codes for output
// type "ORVEX", ANSI escape sequences for "ANSI", and the colour each shows on the
// callers' screens. orvstats writes the codes; orvview reads them back.
#pragma once

constexpr int kColourNames = 16;
constexpr int kColourCodeWidth = 8;  // a code field holds at most 7 characters

struct ColourName {
  const char* name;   // upper case, as the configuration's names are once upperized
  const char* orvex;  // "{F" and the position: 1..9, then A..G
  const char* ansi;   // written exactly as the BBS expects; no common pattern
  unsigned rgb;       // the DOS palette colour of the same position, 0xRRGGBB
};

extern const ColourName kColourTable[kColourNames];

// Copies the code of the colour `name` (compared exactly, with case) for output type
// `type` ("ORVEX", else ANSI) into `code` (kColourCodeWidth bytes). An unknown name
// leaves `code` unchanged.
void colour_code(const char* name, const char* type, char* code);

// The row whose brace code is "{F" followed by `position` ('1'..'9', 'A'..'G'), or
// nullptr when no row has that code.
const ColourName* colour_of_brace(char position);
