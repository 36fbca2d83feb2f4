// Console text in other forms: code page 437 as UTF-8 for a UTF-8 terminal, plain
// ASCII stand-ins for a terminal whose set lacks a mark, and plain lines, each with
// its priority, for the system log and the systemd journal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `text` with every byte 0x80-0xFF replaced by the UTF-8 form of its code page 437
// character; other bytes unchanged.
std::string cp437_to_utf8(std::string_view text);

// A plain ASCII character that stands for the code page 437 byte `c` where a
// terminal's character set lacks it: box-drawing lines as '-', '|', '=' and '+',
// blocks and shades as '#', the filled square (the status mark) as '*', letters
// without their accents (the banner's beta as 'B'); bytes below 0x80 unchanged.
char cp437_to_ascii(unsigned char c);

// The lines of `text` as system log entries: ANSI escape sequences, the status mark
// 0xFE and carriage returns removed, blanks trimmed at both ends, empty lines left out.
std::vector<std::string> log_lines(std::string_view text);

// How much a log line matters. Standard output carries status lines (what the
// server was started with), which say nothing of a caller; on standard error a
// line that begins with "Warning" is a warning, every other one an error.
enum class log_priority { debug, warning, error };
log_priority priority_of(int stream, std::string_view line);

// The lines of a message for the systemd journal: `cp437` (the program's own text)
// and `text` (the user's bytes) as log_lines gives them, in UTF-8: code page 437
// marks of the program's text as their UTF-8 characters, and every byte of the
// user's text that is not part of valid UTF-8 written as "\x" and two hex digits.
std::vector<std::string> journal_lines(std::string_view cp437, std::string_view text);
