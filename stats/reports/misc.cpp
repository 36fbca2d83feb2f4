// TTMS, the miscellaneous statistics page.
//
//   <header "Miscellaneous Statistics">
//     Number of Users: 120
//     Average Number of Calls per user: 35 calls
//     Average Number of Posts per user: 4 posts
//     Average Time used by each user: 512 mins
//     Average Download KB guzzled by each user: 2048 Kb
//     Average Upload KB donated by each user: 310 Kb
//     Total Once-Only Callers: 17 callers
//     Gender Breakdown: Male [98] Female [12]
//   <footer>
//
// The sums wrap as unsigned 32-bit numbers, and each is divided by the number of
// records in the file, the sysop's included.
#include <cstdint>

#include "config/config.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "scan.h"
#include "userfile.h"

namespace {

// The av* fields hold sums over the processed records, never averages: the page
// shows each sum divided by NumUsers (average).
struct MiscFigures {
  uint32_t avnumcalls = 0;  // sum of numcalls
  uint32_t avnumposts = 0;  // sum of numposts
  uint32_t avtimeused = 0;  // sum of totalminsever
  uint32_t avdownload = 0;  // sum of dlk
  uint32_t avuploadkb = 0;  // sum of ulk
  uint32_t onetimeclr = 0;  // users with exactly one call
  uint32_t numofmales = 0;  // gender exactly 'M'
  uint32_t numfemales = 0;  // gender exactly 'F'
};

void add_user(MiscFigures& f) {
  f.avnumcalls += uint32_t(int32_t(user.numcalls));
  f.avnumposts += uint32_t(int32_t(user.numposts));
  f.avtimeused += uint32_t(int32_t(user.totalminsever));
  f.avdownload += uint32_t(int32_t(user.dlk));
  f.avuploadkb += uint32_t(int32_t(user.ulk));
  if (int32_t(user.numcalls) == 1) ++f.onetimeclr;
  if (user.gender == 'M') ++f.numofmales;
  if (user.gender == 'F') ++f.numfemales;
}

// Every average of an empty user file is 0.
uint32_t average(uint32_t sum) { return NumUsers > 0 ? sum / uint32_t(NumUsers) : 0; }

void write_line(ReportFile* out, const char* label, uint32_t value, const char* unit) {
  report_printf(out, "  %s", colour.textcode);
  report_printf(out, "%s%s%lu", label, colour.datacode, static_cast<unsigned long>(value));
  report_printf(out, "%s %s\n", colour.textcode, unit);
}

}  // namespace

void TTMS() {
  ReportFile* out = open_report(files.msfile);
  page_header(out, "Miscellaneous Statistics");
  report_printf(out, "  %sNumber of Users: %s%ld\n", colour.textcode, colour.datacode,
                long(NumUsers));

  MiscFigures f;
  for_each_user([&] { add_user(f); });

  write_line(out, "Average Number of Calls per user: ", average(f.avnumcalls), "calls");
  write_line(out, "Average Number of Posts per user: ", average(f.avnumposts), "posts");
  write_line(out, "Average Time used by each user: ", average(f.avtimeused), "mins");
  write_line(out, "Average Download KB guzzled by each user: ", average(f.avdownload), "Kb");
  write_line(out, "Average Upload KB donated by each user: ", average(f.avuploadkb), "Kb");
  write_line(out, "Total Once-Only Callers: ", f.onetimeclr, "callers");

  report_printf(out, "  %s", colour.textcode);
  report_printf(out, "Gender Breakdown: Male [%s%lu", colour.datacode,
                static_cast<unsigned long>(f.numofmales));
  report_printf(out, "%s] Female [%s", colour.textcode, colour.datacode);
  report_printf(out, "%lu%s]\n", static_cast<unsigned long>(f.numfemales), colour.textcode);
  page_footer(out);
}
