// Template lines of information files: "$" pieces and the directives I, T, U, W, w.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The values the directives put into a reply line.
struct directive_values {
  std::string_view query_name;    // I: the name asked for ("System" for the empty query)
  std::string_view time_text;     // T: ctime text without its newline
  std::string_view uptime;        // U: uptime_text of the milliseconds since boot
  std::string_view host_name;     // W: the caller's host name, or "-Unknown-"
  std::string_view address_text;  // w: the caller's address
};

// Composes the reply for a template line (one that holds a "$"): the line is split
// at "$" as strtok splits it (runs of "$" are one separator, no piece is empty, "$"
// at the start are skipped); the first piece is literal; each further piece that
// begins with a directive letter gives the value and the rest of the piece, any
// other piece is dropped whole (its line end with it).
std::string expand_template(std::string_view line, const directive_values& values);

// n from 0 to 99 as one or two decimal digits. Returns a pointer to its own static
// buffer, overwritten by the next call.
const char* number_text(unsigned n);

// Milliseconds since boot as "D Day(s) H:MM". Returns a pointer to its own static
// buffer, overwritten by the next call.
const char* uptime_text(uint32_t milliseconds);
