// COMP and UGRP, the category tallies: users per computer type and per security
// group, one line per row of the BBS's name file, in file order.
//
//   <header "Users Computer Types" / "User Security Group Breakdown">
//   <text>PC compatible [<data>2<text>]
//   <text>Workstation [<data>1<text>]
//   <footer>
//
// The two run their steps in different orders: COMP starts its report before it
// reads its name file, UGRP reads and counts first. Either way a missing name file
// ends the run with the report's previous bulletin as it was (the report being made
// is dropped by the abnormal end).
#include <cstdint>

#include "config/config.h"
#include "config/namefiles.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "scan.h"
#include "userfile.h"

namespace {

void write_tally(ReportFile* out, const char* name, int32_t tally) {
  report_printf(out, "%s%s [", colour.textcode, name);
  report_printf(out, "%s%ld%s]\n", colour.datacode, long(tally), colour.textcode);
}

}  // namespace

void COMP() {
  ReportFile* out = open_report(files.cofile);
  page_header(out, "Users Computer Types");
  int numnames = GetComputerNames();
  for_each_user([&] {
    // Type numbers count from 1; 0 and numbers past the last name are counted nowhere.
    uint16_t type = user.computer_type;
    if (type >= 1 && type <= numnames + 1) ++cp[type - 1].Tally;
  });
  for (int k = 0; k <= numnames; ++k) write_tally(out, cp[k].Type, cp[k].Tally);
  page_footer(out);
}

void UGRP() {
  int numgroups = GetGroupNames();
  for_each_user([&] {
    // Every row of the user's number counts the user: numbers need not be distinct.
    int32_t group = user.group;
    for (int k = 0; k <= numgroups; ++k)
      if (int32_t(grp[k].Number) == group) ++grp[k].Tally;
  });
  ReportFile* out = open_report(files.ugfile);
  page_header(out, "User Security Group Breakdown");
  for (int k = 0; k <= numgroups; ++k) write_tally(out, grp[k].Name, grp[k].Tally);
  page_footer(out);
}
