// The line layouts of the twit, birthday and user lists.
#include "reports/namelayout.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// snprintf's result as the length actually stored.
int stored(int n, int size) { return n < 0 ? 0 : n < size ? n : size - 1; }

}  // namespace

// The count goes back to 0 with the newline, so the third, sixth and ninth names end their lines;
// one object must therefore serve a whole list.
int NameColumns::next(const char* name, char* out, int size) {
  ++names_on_line_;
  const char* end = "";
  if (names_on_line_ == kNamesPerLine) {
    end = "\n";
    names_on_line_ = 0;
  }
  // The width pads but never cuts: a 30-character name takes 30 columns and shifts those after it.
  return stored(std::snprintf(out, size, "%-*s%s", kNameWidth, name, end), size);
}

void logon_text(const LocalTime& t, char (&TiMe)[kLogonTextSize]) {
  // Neither index is checked: weekday must be 0 (Sunday) to 6 and month 1 to 12, month 12 reading
  // kMonths[11].
  std::snprintf(TiMe, sizeof TiMe, "%s %s %02d %02d:%02d:%02d %4d", kWeekdays[t.weekday],
                kMonths[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
}

bool in_user_list(const char* name) { return std::strlen(name) >= 2; }

int user_row(char* out, int size, const char* namecode, const char* datacode, const char* name,
             const char* TiMe, int32_t numcalls) {
  // A name longer than 36 characters pushes the date and count to the right.
  return stored(std::snprintf(out, size, "%s    %-*s%s    %s    %ld\n", namecode, kUserNameWidth,
                              name, datacode, TiMe, long(numcalls)),
                size);
}
