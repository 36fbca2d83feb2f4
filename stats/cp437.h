// Code page 437 bytes in UTF-8: the one table of the kit's report side, used by the
// console of orvstats and by orvview.
#pragma once

#include <cstddef>

// The UTF-8 form of the code page 437 byte `c` in `out` (1 to 3 bytes); returns its
// length. Bytes below 0x80 are ASCII and stay as they are.
std::size_t cp437_to_utf8(unsigned char c, char out[3]);
