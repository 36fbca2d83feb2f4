// Small text helpers of the configuration reader, used by the reports too. Blanks
// are the space and the tab; case rules are ASCII only.
#pragma once

// The first character of `String` that is neither a blank nor a tab (the terminator
// when there is none).
char* SkipWhiteSpace(char* String);

// The first blank, tab or terminator in `String`.
char* SkipNonWhiteSpace(char* String);

// Turns a to z into A to Z in place; every other character is left as it is.
void upperize(char* string);

// Removes one trailing backslash in place; an empty string stays empty.
void checkpath(char* string);

// True when `a` and `b` are the same text ignoring ASCII case.
bool same_text_ignoring_case(const char* a, const char* b);

// Copies `value` into the field `field` of `width` bytes when it fits (at most
// width - 1 characters) and returns true; otherwise leaves the field as it was and
// returns false.
bool copy_to_field(char* field, int width, const char* value);
