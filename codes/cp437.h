// Code page 437 bytes in UTF-8, and in plain ASCII: the tables of the kit's report
// side, used by the console of orvstats and by orvview.
#pragma once

#include <cstddef>

// The UTF-8 form of the code page 437 byte `c` in `out` (1 to 3 bytes); returns its
// length. Bytes below 0x80 are ASCII and stay as they are.
std::size_t cp437_to_utf8(unsigned char c, char out[3]);

// A plain ASCII character that stands for the code page 437 byte `c` where a
// terminal's character set lacks it: box-drawing lines as '-', '|', '=' and '+',
// blocks and shades as '#', the filled square as '*', letters without their
// accents; bytes below 0x80 are returned as they are.
char cp437_to_ascii(unsigned char c);
