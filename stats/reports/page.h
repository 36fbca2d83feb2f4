// The frame that begins and ends every report file.
//
//   <textcode><clear code>            "\033[2J" for ANSI, "{CS" for ORVEX
//   \n\n  (or a single \n)
//   <spaces>Title                     centred: 40 - len/2 spaces, none when <= 0
//   <spaces>for                       centred the same way (39 spaces)
//   <spaces>BBS name                  centred the same way
//   <linecode>────────...────────\n   the rule: 79 bytes 0xC4
//   ... body ...
//   <linecode>────────...────────
//   {PC                               no newline after it
#pragma once

#include "platform/reportfile.h"

constexpr int kRuleWidth = 79;

// Creates the report file `outfile`; when it cannot be created, "Cannot open output
// file.\n" on standard error and the abnormal end. Never returns nullptr.
ReportFile* open_report(const char* outfile);

// Writes the page header with `title`; `line_ends` is the number of "\n" after the
// clear code (2, or 1 for the user list and the age breakdown).
void page_header(ReportFile* out, const char* title, int line_ends = 2);

// Writes the page footer and closes the file. When the file could not be written
// whole: "Cannot write output file.\n" on standard error and the abnormal end.
void page_footer(ReportFile* out);

// Writes the centring spaces and `text` (no line end).
void write_centred(ReportFile* out, const char* text);

// Writes the rule line (79 bytes 0xC4, no line end).
void write_rule(ReportFile* out);
