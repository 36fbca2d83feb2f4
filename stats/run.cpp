// The run after the command line: configuration and user file (premain), then the
// banner, and the wanted reports in their fixed order.
#include "run.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "config/config.h"
#include "platform/bulletin.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "reports/page.h"
#include "reports/reports.h"
#include "userfile.h"

const char* version = "0.007";
const char* verdate = "30th December 1995";

int32_t Wants = 0;
const char* ConfigFile = "ORVSTATS.CFG";

// The order in which reports run; it is not the order of the bits.
constexpr ReportRun kReportOrder[kReports] = {
    {report_bit::TTDK, 0, "Generating Report: Top Ten Downloaders by Kbyte\n", TTDK},
    {report_bit::TTDN, 0, "Generating Report: Top Ten Downloaders by Number\n", TTDN},
    {report_bit::TTUK, 0, "Generating Report: Top Ten Uploaders by Kbyte\n", TTUK},
    {report_bit::TTUN, 0, "Generating Report: Top Ten Uploaders by Number\n", TTUN},
    {report_bit::TTCL, 'C', "Generating Report: Top Ten Callers\n", TTCL},
    {report_bit::TTMP, 'M', "Generating Report: Top Ten Message Posters\n", TTMP},
    {report_bit::TTTL, 'T', "Generating Report: Top Ten Time Leeches\n", TTTL},
    {report_bit::CLBD, 'B', "Generating Report: Number Of Callers Breakdown\n", CLBD},
    {report_bit::TTMS, 'O', "Generating Report: Miscellaneous Statistics\n", TTMS},
    {report_bit::BDAY, 'I', "Generating Report: Birthday List\n", BDAY},
    {report_bit::TWIT, 'W', "Generating Report: Twit/Moron List\n", TWIT},
    {report_bit::COMP, 'P', "Generating Report: Users' Computers Breakdown\n", COMP},
    {report_bit::UGRP, 'G', "Generating Report: Breakdown of Access Groups\n", UGRP},
    {report_bit::ULST, 'L', "Generating Report: User List\n", ULST},
    {report_bit::DOBB, 'A', "Generating Report: Date Of Birth Breakdown\n", DOBB},
};

namespace {

// Every report bit runs exactly one report, and -* sets them all.
constexpr bool each_bit_once() {
  int32_t seen = 0;
  for (const ReportRun& r : kReportOrder) {
    if (r.bit == 0 || (r.bit & (r.bit - 1)) != 0 || (seen & r.bit) != 0) return false;
    seen |= r.bit;
  }
  return seen == kAllReports;
}
static_assert(each_bit_once());

}  // namespace

namespace {

// Keeps the reports off an input file of the board, found as it will be read.
void protect_input(const char* path) {
  int fd = dos_open_read(path);
  if (fd < 0) return;
  bulletin_protect(fd);
  dos_close(fd);
}

}  // namespace

bool premain() {
  // The configuration's messages wait for the banner (its screen clear would wipe
  // them), or for the message that there is none.
  console_hold_err();
  readconfig();
  char path[sizeof config.apath + sizeof "/users."];  // apath (35) + "/users." + 0
  std::snprintf(path, sizeof path, "%s/users.", config.apath);
  users = dos_open_read(path);
  if (users < 0) {
    console_release_err();
    console_err("Cannot open user file.\n >> %s/users. <<\n", config.apath);
    return false;
  }
  bulletin_protect(users);
  protect_input(ConfigFile);
  char name_file[sizeof config.apath + sizeof "/system/Computer."];
  for (const char* name : {"/system/Computer.", "/system/groups."}) {
    std::snprintf(name_file, sizeof name_file, "%s%s", config.apath, name);
    protect_input(name_file);
  }
  int64_t records = dos_file_size(users) / kUserRecordSize;  // a partial record is not one
  if (records < 0) records = 0;
  NumUsers = records > INT32_MAX ? INT32_MAX : int32_t(records);
  return true;
}

void banner() {
  console_clear();
  char rule[kRuleWidth + 3];  // the rule, "\n\n"
  for (int i = 0; i < kRuleWidth; ++i) rule[i] = char(0xC4);
  std::strcpy(rule + kRuleWidth, "\n\n");
  console_out("\n\nOrvexBBS User Statistics Generator!\n");
  console_out("By the OrvexBBS tools project\n");
  console_out("Version %s - %s\n", version, verdate);
  console_text(rule);
  console_release_err();  // the configuration's messages, held since premain
}

void run_reports() {
  for (const ReportRun& r : kReportOrder) {
    if (!(Wants & r.bit)) continue;
    console_out("%s", r.announcement);
    r.report();
  }
}
