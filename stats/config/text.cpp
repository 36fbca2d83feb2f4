/*
 * Edits and compares terminated strings without allocating; ReadConfig cuts keyword from value
 * with the two skippers, then stores through copy_to_field.
 */
#include "config/text.h"

#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

char* SkipWhiteSpace(char* String) {
  while (*String && is_blank(*String)) ++String;
  return String;
}

char* SkipNonWhiteSpace(char* String) {
  while (*String && !is_blank(*String)) ++String;
  return String;
}

void upperize(char* string) {
  for (; *string; ++string)
    if (*string >= 'a' && *string <= 'z') *string = char(*string - 'a' + 'A');
}

void checkpath(char* string) {
  // The length test keeps n - 1 from wrapping on an empty string.
  std::size_t n = std::strlen(string);
  if (n > 0 && string[n - 1] == '\\') string[n - 1] = '\0';
}

bool same_text_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Equal only if both ended together: "TYPE" against "TYPES" compares '\0' with 'S'.
  return *a == *b;
}

bool copy_to_field(char* field, int width, const char* value) {
  std::size_t n = std::strlen(value);
  // The terminator needs a byte too, so width 5 takes "ANSI" but not "ORVEX".
  if (width <= 0 || n >= std::size_t(width)) return false;
  std::memcpy(field, value, n + 1);
  return true;
}
