// Console text in other forms: code page 437 as UTF-8 for a UTF-8 terminal, and
// plain lines for the system log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `text` with every byte 0x80-0xFF replaced by the UTF-8 form of its code page 437
// character; other bytes unchanged.
std::string cp437_to_utf8(std::string_view text);

// The lines of `text` as system log entries: ANSI escape sequences, the status mark
// 0xFE and carriage returns removed, blanks trimmed at both ends, empty lines left out.
std::vector<std::string> log_lines(std::string_view text);
