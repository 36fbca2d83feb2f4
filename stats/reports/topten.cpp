// The seven top-ten reports: one ranking walk and one page, run over seven counters.
#include "reports/topten.h"

#include <cstring>

#include "config/config.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "scan.h"
#include "userfile.h"

TTR TTRA[kTopTenRows + 1];

namespace {

constexpr int kStartRow = 4;  // the walk starts in the middle of the table
constexpr int kLastRow = kTopTenRows - 1;

void insert_at(TTR* table, int p, const char* name, int32_t value) {
  move_rows_down(table, p);
  std::memset(table[p].name, 0, sizeof table[p].name);
  std::strncpy(table[p].name, name, sizeof table[p].name - 1);
  table[p].data = value;
}

}  // namespace

void clear_rows(TTR* table) { std::memset(table, 0, sizeof(TTR) * kTopTenRows); }

void move_rows_down(TTR* table, int pos) {
  for (int j = kLastRow; j >= pos; --j) table[j + 1] = table[j];
}

void movedown(int16_t pos) { move_rows_down(TTRA, pos); }

void rank(TTR* table, const char* name, int32_t value) {
  enum { kNone, kUp, kDown } direction = kNone;
  int pos = kStartRow;
  for (;;) {
    int32_t d = table[pos].data;
    if (d < value) {
      if (pos == 0) return insert_at(table, 0, name, value);
      if (direction == kDown) return insert_at(table, pos, name, value);
      --pos;
      direction = kUp;
    } else if (d > value) {
      if (direction == kUp) return insert_at(table, pos + 1, name, value);
      if (pos == kLastRow) return;  // below the whole table
      ++pos;
      direction = kDown;
    } else {
      return insert_at(table, pos, name, value);
    }
  }
}

// The top-ten page (· a space):
//
//   <page header>
//   <textcode>········#·····················User Name····················Total
//   <linecode>───────────────────────────────────────────────────────────────
//   <textcode>······  1·····<namecode>Name (40 columns)<datacode>  Value (10)<textcode> Unit
//   ... ten rows ...
//   <page footer>
//
// The rank's last digit stands under the "#", the name starts in column 15 and the
// value ends in column 64, under the last letter of "Total".
namespace {

constexpr int kHeadingRankIndent = 8;    // spaces before "#"
constexpr int kHeadingNameIndent = 21;   // spaces between "#" and "User Name"
constexpr int kHeadingTotalIndent = 20;  // spaces between "User Name" and "Total"
constexpr int kRankIndent = 6;           // spaces before the rank
constexpr int kRankColumns = 3;          // the rank, right-aligned
constexpr int kRankGap = 5;              // spaces between the rank and the name
constexpr int kNameColumns = 40;         // the name, left-aligned and padded
constexpr int kValueColumns = 10;        // the value, right-aligned (-2147483648 takes 11)

}  // namespace

void output(const char* outfile, const char* title, const char* ext) {
  ReportFile* out = open_report(outfile);
  page_header(out, title);
  report_printf(out, "%s%*s#%*sUser Name%*sTotal\n", colour.textcode, kHeadingRankIndent, "",
                kHeadingNameIndent, "", kHeadingTotalIndent, "");
  report_printf(out, "%s", colour.linecode);
  write_rule(out);
  report_write(out, "\n", 1);
  for (int r = 0; r < kTopTenRows; ++r) {
    report_printf(out, "%s%*s%*d%*s", colour.textcode, kRankIndent, "", kRankColumns, r + 1,
                  kRankGap, "");
    report_printf(out, "%s%-*s", colour.namecode, kNameColumns, TTRA[r].name);
    report_printf(out, "%s%*ld", colour.datacode, kValueColumns, long(TTRA[r].data));
    report_printf(out, "%s %s\n", colour.textcode, ext);
  }
  page_footer(out);
}

namespace {

struct TopTen {
  int32_t (*value)(const ORVEXUSER&);  // the counter ranked
  const char* outfile;                 // a member of `files`
  const char* title;
  const char* unit;
};

void run_top_ten(const TopTen& r) {
  clear_rows(TTRA);
  for_each_user([&] { rank(TTRA, user.name, r.value(user)); });
  output(r.outfile, r.title, r.unit);
}

}  // namespace

void TTDK() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.dlk; }, files.dkfile,
               "Top Ten Downloaders by Kbyte", "Kb"});
}
void TTDN() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.dlnum; }, files.dnfile,
               "Top Ten Downloaders by Number", "Dl's"});
}
void TTUK() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.ulk; }, files.ukfile,
               "Top Ten Uploaders by Kbyte", "Kb"});
}
void TTUN() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.ulnum; }, files.unfile,
               "Top Ten Uploaders by Number", "Ul's"});
}
void TTCL() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.numcalls; }, files.clfile,
               "Top Ten Callers", "Calls"});
}
void TTMP() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.numposts; }, files.mpfile,
               "Top Ten Message Posters", "Posts"});
}
void TTTL() {
  run_top_ten({[](const ORVEXUSER& u) -> int32_t { return u.totalminsever; }, files.tlfile,
               "Top Ten Time Leeches", "mins"});
}
