// TWIT, BDAY and ULST, the three name lists (layouts in namelayout.h).
#include <cstdint>

#include "config/config.h"
#include "platform/clock.h"
#include "reports/birthdate.h"
#include "reports/namelayout.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "scan.h"
#include "userfile.h"

namespace {

constexpr int kLineSize = 128;  // room for any one formatted piece of a line

// The page of the twit and birthday lists: the ten-space indent and the name colour
// once, then every processed record that `listed` picks, three names to a line.
template <typename Listed>
void write_name_list(const char* outfile, const char* title, Listed listed) {
  ReportFile* out = open_report(outfile);
  page_header(out, title);
  report_printf(out, "          %s", colour.namecode);
  NameColumns columns;
  char piece[kLineSize];
  for_each_user([&] {
    if (!listed()) return;
    int len = columns.next(user.name, piece, sizeof piece);
    report_write(out, piece, std::size_t(len));
  });
  report_printf(out, "\n");
  page_footer(out);
}

}  // namespace

void TWIT() {
  write_name_list(files.twfile, "Twit List",
                  [] { return (int32_t(user.attribs) & kTwitAttrib) != 0; });
}

void BDAY() {
  LocalTime now = clock_today();  // read once: a run past midnight keeps this date
  const CalendarDate today{now.year, now.month, now.day};
  write_name_list(files.bdfile, "Birthday List",
                  [&] { return birthday_today(today, user.birthmonth, user.birthday); });
}

void ULST() {
  ReportFile* out = open_report(files.ulfile);
  page_header(out, "User List", 1);
  char TiMe[kLogonTextSize];
  char row[kLineSize];
  for_each_user([&] {
    if (!in_user_list(user.name)) return;
    logon_text(clock_local(user.last_logon), TiMe);
    int len =
        user_row(row, sizeof row, colour.namecode, colour.datacode, user.name, TiMe, user.numcalls);
    report_write(out, row, std::size_t(len));
  });
  page_footer(out);
}
