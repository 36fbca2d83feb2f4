// Run control of orvstats: the wanted reports, the configuration file name, and the
// run steps after the command line: premain (configuration, user file), the banner,
// then each wanted report in the fixed order.
#pragma once

#include <cstdint>

extern const char* version;  // "0.007"
extern const char* verdate;  // "30th December 1995"

extern int32_t Wants;           // report bits; only bits 0..14 are ever set
extern const char* ConfigFile;  // "ORVSTATS.CFG" unless an @ argument named another

// The report bits of Wants, one a report, named after the report. The command line
// sets them (by the letters of kReportOrder; the D and U pairs in command.cpp);
// run_reports runs the reports they name, in the order of kReportOrder, not of the bits.
namespace report_bit {
constexpr int32_t TTDK = 0x0001;
constexpr int32_t TTDN = 0x0002;
constexpr int32_t TTUK = 0x0004;
constexpr int32_t TTUN = 0x0008;
constexpr int32_t TTCL = 0x0010;
constexpr int32_t TTMP = 0x0020;
constexpr int32_t TTMS = 0x0040;
constexpr int32_t TTTL = 0x0080;
constexpr int32_t CLBD = 0x0100;
constexpr int32_t BDAY = 0x0200;
constexpr int32_t TWIT = 0x0400;
constexpr int32_t COMP = 0x0800;
constexpr int32_t UGRP = 0x1000;
constexpr int32_t ULST = 0x2000;
constexpr int32_t DOBB = 0x4000;
}  // namespace report_bit

constexpr int kReports = 15;
constexpr int32_t kAllReports = (int32_t(1) << kReports) - 1;  // -*: bits 0..14

// One row of the fixed report order: run_reports runs `report` after printing
// `announcement` when `bit` is set in Wants.
struct ReportRun {
  int32_t bit;
  char letter;  // the flag letter that sets `bit`; 0 for the D and U pairs
  const char* announcement;
  void (*report)();
};
extern const ReportRun kReportOrder[kReports];

// Reads the configuration, opens the user file under config.apath and counts its
// records. The configuration's messages are held for the banner. Returns false when
// the user file cannot be opened: the configuration's messages and then that one
// are shown, and the run ends there, with exit status 1.
bool premain();

// Clears the screen and prints the banner, then the configuration's messages held
// since premain.
void banner();

// Runs the wanted reports in the fixed order, each after its announcement.
void run_reports();
