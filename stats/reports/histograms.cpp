// CLBD and DOBB, the two breakdown histograms: users by number of calls and by age,
// in eleven ten-wide bands, one row per band.
//
//   <header, "Number of Calls Breakdown" (or "User Age Breakdown", one "\n" after
//    the clear code)>
//   <text>01..10 : <name>■■■■■<data> 12 <text>(<data>10.00<text>%)
//   <text>11..20 : <name><data> 0 <text>(<data>0.00<text>%)
//   ...
//   <text>91..100: <name>...
//   <text> 100+  : <name>...
//   <footer>
//
// The divisor of every share is the number of records in the file, the sysop's and
// (in DOBB) those without an age included, so the shares need not add up to 100.
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "platform/clock.h"
#include "reports/bands.h"
#include "reports/birthdate.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "scan.h"
#include "userfile.h"

namespace {

// Row labels, each written between the text and the name colour codes.
const char* const kBandLabels[kBands] = {
    "01..10 : ", "11..20 : ", "21..30 : ", "31..40 : ", "41..50 : ", "51..60 : ",
    "61..70 : ", "71..80 : ", "81..90 : ", "91..100: ", " 100+  : "};

constexpr char kBarByte = '\xFE';  // small filled square in code page 437

// Opens the report, counts every processed record in the band that `band` gives it
// (a negative result counts it nowhere) and writes the eleven rows.
template <typename Band>
void run_histogram(const char* outfile, const char* title, int line_ends, Band band) {
  ReportFile* out = open_report(outfile);
  page_header(out, title, line_ends);

  uint32_t cat[kBands] = {};  // users counted in each band
  for_each_user([&] {
    int b = band();
    if (b >= 0) ++cat[b];
  });

  char bar[kBarFull];
  std::memset(bar, kBarByte, sizeof bar);
  for (int b = 0; b < kBands; ++b) {
    float catp = band_share(cat[b], NumUsers);  // the band's stored share
    report_printf(out, "%s%s%s", colour.textcode, kBandLabels[b], colour.namecode);
    report_write(out, bar, std::size_t(bar_length(catp)));
    report_printf(out, "%s %lu %s(", colour.datacode, static_cast<unsigned long>(cat[b]),
                  colour.textcode);
    report_printf(out, "%s%3.2f%s%%)\n", colour.datacode, band_percent(catp), colour.textcode);
  }
  page_footer(out);
}

}  // namespace

void CLBD() {
  run_histogram(files.cbfile, "Number of Calls Breakdown", 2,
                [] { return band_of(user.numcalls); });
}

void DOBB() {
  LocalTime now = clock_today();  // read once: a run past midnight keeps this date
  const CalendarDate today{now.year, now.month, now.day};
  run_histogram(files.abfile, "User Age Breakdown", 1, [&] {
    int32_t age = age_on(today, user.birthyear, user.birthmonth, user.birthday);
    return age_unknown(today, age) ? -1 : band_of(age);
  });
}
