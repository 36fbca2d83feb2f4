// The lines of information files by kind, and template lines: "$" pieces and the
// directives I, T, U, W, w.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kinds of line (or of a piece of a line longer than 511 bytes) of an information
// file, tested in this order: a command line begins with "~X" (capital X), a template
// line holds a "$", any other line is plain and sent as it stands.
enum class line_kind : uint8_t { plain, templated, command };
line_kind kind_of_line(const char* line, std::size_t len);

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

// The same in two steps, for a line expanded again and again: the line split once
// into the parts of its reply, then the parts expanded for each query.
struct template_part {
  char directive;       // a directive letter (I, T, U, W, w); 0: literal text
  uint32_t begin, len;  // the literal text: `len` bytes of the line from `begin`
};
// Appends the parts of the template line `line` to `parts`.
void split_template(std::string_view line, std::vector<template_part>* parts);

// The value of the directive `letter` (one of the parts'); nullptr for no directive.
inline const std::string_view* directive_value(char letter, const directive_values& v) {
  switch (letter) {
    case 'I':
      return &v.query_name;
    case 'T':
      return &v.time_text;
    case 'U':
      return &v.uptime;
    case 'W':
      return &v.host_name;
    case 'w':
      return &v.address_text;
    default:
      return nullptr;
  }
}

// Appends the reply of `line`, split into the `n` parts at `parts`, to `out` (which
// has append(const char*, std::size_t)).
template <typename Out>
void expand_parts(std::string_view line, const template_part* parts, std::size_t n,
                  const directive_values& values, Out& out) {
  for (std::size_t i = 0; i < n; ++i) {
    const template_part& p = parts[i];
    if (p.directive) {
      const std::string_view* v = directive_value(p.directive, values);
      out.append(v->data(), v->size());
    } else {
      out.append(line.data() + p.begin, p.len);
    }
  }
}

// n from 0 to 99 as one or two decimal digits. Returns a pointer to its own static
// buffer, overwritten by the next call.
const char* number_text(unsigned n);

// Milliseconds since boot as "D Day(s) H:MM". Returns a pointer to its own static
// buffer, overwritten by the next call.
const char* uptime_text(uint32_t milliseconds);
