// Run control of orvstats: the wanted reports, the configuration file name, and the
// run steps after the command line: premain (configuration, user file) and intro
// (banner, then each wanted report in the fixed order).
#pragma once

#include <cstdint>

extern const char* version;  // "0.007"
extern const char* verdate;  // "30th December 1995"

extern int32_t Wants;            // report bits; only bits 0..14 are ever set
extern const char* ConfigFile;   // "ORVSTATS.CFG" unless an @ argument named another

constexpr int32_t kAllReports = 0x7FFF;
constexpr int kReports = 15;

// One row of the fixed report order: intro runs `report` after printing
// `announcement` when `bit` is set in Wants.
struct ReportRun {
  int32_t bit;
  char letter;  // the flag letter that sets `bit`; 0 for the D and U pairs
  const char* announcement;
  void (*report)();
};
extern const ReportRun kReportOrder[kReports];

// Reads the configuration, opens the user file under config.apath and counts its
// records. A user file that cannot be opened: message, exit status 0.
void premain();

// Clears the screen, prints the banner and runs the wanted reports in order.
void intro();
