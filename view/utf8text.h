// Text from outside orvview's bulletins (file names, arguments, the title) is
// UTF-8 as a terminal or a browser takes it: decoding one character, and the form a
// name takes in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the UTF-8 sequence at `s` (of `len` bytes, at least 1) and its code
// point in `code`; 0 when the bytes there are no valid UTF-8 (an overlong form, a
// surrogate, past U+10FFFF, cut short).
std::size_t utf8_sequence(const unsigned char* s, std::size_t len, unsigned* code);

// `text` as a message on standard error shows it: valid UTF-8 kept; every control
// character (below 0x20, DEL, U+0080 to U+009F) and every byte that is not part of
// valid UTF-8 written as "\x" and two lower-case hex digits per byte. The page
// leaves the same characters out; a message shows them, so that it still names the
// file, but none of them can reach the terminal and move its cursor, retitle it or
// change its modes.
std::string message_text(std::string_view text);
