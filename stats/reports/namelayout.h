// The line layouts of the three name lists.
//
// Twit and birthday lists, names three to a line, 25 columns each; only the first
// line carries the ten-space indent (written once, before the first name):
//   ··········Ann Example              Bob Example              Cid Example\n
//   Dee Example              \n
//
// User list, one row per user (· a space; no column heading):
//   <namecode>····<name padded to 36><datacode>····Sun Dec 03 14:13:20 1995····57\n
#pragma once

#include <cstdint>

#include "platform/clock.h"

constexpr int kNameWidth = 25;  // columns of a name in the twit and birthday lists
constexpr int kNamesPerLine = 3;
constexpr int kUserNameWidth = 36;  // columns of a name in the user list
constexpr int kLogonTextSize = 26;  // "Sun Dec 03 14:13:20 1995" and room to spare

// Lays out the names of the twit and birthday lists three to a line.
class NameColumns {
 public:
  // Formats the next name into `out` (capacity `size`): "%-25s", then "\n" when
  // it is the third on its line. Returns the length written.
  int next(const char* name, char* out, int size);

 private:
  int names_on_line_ = 0;  // names written on the current line, 0..2
};

// The user list's date text of a logon: weekday and month in English whatever the
// locale, "%s %s %02d %02d:%02d:%02d %4d", 24 characters for years 1000 to 9999.
void logon_text(const LocalTime& t, char (&TiMe)[kLogonTextSize]);

// True when the user list shows a user of this name: two characters or more.
bool in_user_list(const char* name);

// Formats one user list row into `out` (capacity `size`); returns its length.
int user_row(char* out, int size, const char* namecode, const char* datacode, const char* name,
             const char* TiMe, int32_t numcalls);
