// The report page frame shared by all fifteen reports.
#include "reports/page.h"

#include <cstring>

#include "config/config.h"
#include "config/text.h"
#include "platform/console.h"

namespace {

constexpr int kCentre = 40;             // a centred text starts 40 - len/2 columns in
constexpr char kRuleByte = char(0xC4);  // code page 437 horizontal line

}  // namespace

ReportFile* open_report(const char* outfile) {
  ReportFile* out = report_create(outfile);
  // Callers use the result unchecked, so abnormal_end must not return.
  if (!out) {
    console_err("Cannot open output file.\n");
    abnormal_end();
  }
  return out;
}

void write_centred(ReportFile* out, const char* text) {
  // The halved length becomes a signed long before the subtraction: a 90-character text gives 40 -
  // 45 = -5 and no spaces, where unsigned arithmetic would wrap to a huge count.
  long spaces = kCentre - long(std::strlen(text) / 2);
  for (long i = 0; i < spaces; ++i) report_write(out, " ", 1);
  report_write(out, text, std::strlen(text));
}

void write_rule(ReportFile* out) {
  char rule[kRuleWidth];
  std::memset(rule, kRuleByte, sizeof rule);
  report_write(out, rule, sizeof rule);
}

void page_header(ReportFile* out, const char* title, int line_ends) {
  // Any other type gets neither a clear code nor the text colour, only the line ends.
  if (same_text_ignoring_case(config.type, "ANSI"))
    report_printf(out, "%s\033[2J", colour.textcode);
  else if (same_text_ignoring_case(config.type, "ORVEX"))
    report_printf(out, "%s{CS", colour.textcode);
  for (int i = 0; i < line_ends; ++i) report_write(out, "\n", 1);
  write_centred(out, title);
  report_write(out, "\n", 1);
  write_centred(out, "for");
  report_write(out, "\n", 1);
  write_centred(out, config.bbsname);
  report_write(out, "\n", 1);
  report_printf(out, "%s", colour.linecode);
  write_rule(out);
  report_write(out, "\n", 1);
}

void page_footer(ReportFile* out) {
  report_printf(out, "%s", colour.linecode);
  write_rule(out);
  report_printf(out, "\n{PC");
  // Earlier write failures only set a flag in the writer, so they surface here. Closing also frees
  // the single writer, without which the next open_report would fail with EBUSY.
  if (!report_close(out)) {
    console_err("Cannot write output file.\n");
    abnormal_end();
  }
}
