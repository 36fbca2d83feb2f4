// Report files: DOS line ends, bytes unchanged, buffered until closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/reportfile.h"
#include "support/tempdir.h"

namespace {

TEST(ReportFile, NewlinesBecomeCrLfAndNothingElseChanges) {
  TempDir dir;
  dir.write("R.TXT", "old content that is longer than the new");
  ReportFile* out = report_create(dir.path("R.TXT").c_str());
  ASSERT_NE(nullptr, out);
  report_printf(out, "%s|%5d|%-3s|\n", "\xC4\xFE\x1b[0m{PC", 42, "a");
  report_write(out, "\r\n\n\0\x1a", 5);
  report_close(out);
  EXPECT_EQ(std::string("\xC4\xFE\x1b[0m{PC|   42|a  |\r\n\r\r\n\r\n\0\x1a", 29),
            dir.read("R.TXT"));
}

TEST(ReportFile, LongTextsAndManyBytes) {
  TempDir dir;
  ReportFile* out = report_create(dir.path("big").c_str());
  std::string line(3000, 'x');
  report_printf(out, "%s\n", line.c_str());  // longer than any fixed format buffer
  for (int i = 0; i < 5000; ++i) report_write(out, "ab\n", 3);
  report_close(out);
  std::string expected = line + "\r\n";
  for (int i = 0; i < 5000; ++i) expected += "ab\r\n";
  EXPECT_EQ(expected, dir.read("big"));
}

TEST(ReportFile, OneAtATimeAndBackslashesAsSlashes) {
  TempDir dir;
  dir.mkdir("out");
  ReportFile* out = report_create((dir.path() + "\\out\\A.TXT").c_str());
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(nullptr, report_create(dir.path("B.TXT").c_str()));  // one report at a time
  report_write(out, "x", 1);
  EXPECT_EQ("", dir.read("out/A.TXT"));  // still buffered
  EXPECT_TRUE(report_close(out));
  EXPECT_EQ("x", dir.read("out/A.TXT"));
  EXPECT_EQ(nullptr, report_create(dir.path("missing/C.TXT").c_str()));
}

TEST(ReportFile, WriteFailuresAreReportedOnClose) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ReportFile* out = report_create("/dev/full");
  ASSERT_NE(nullptr, out);
  report_write(out, "x\n", 2);
  EXPECT_FALSE(report_close(out));
  out = report_create("/dev/null");  // the writer is free again, and clean
  report_write(out, "x\n", 2);
  EXPECT_TRUE(report_close(out));
}

}  // namespace
