// The report writer: DOS line ends, bytes unchanged, buffered until closed, one
// report at a time; a report that cannot be written whole is never installed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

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

// The bulletin is replaced in one step when the report closes: until then the old
// bytes are there whole, and the report being written has no name at all.
TEST(ReportFile, TheBulletinIsReplacedWholeOnClose) {
  TempDir dir;
  dir.write("R.TXT", "old");
  ReportFile* out = report_create(dir.path("R.TXT").c_str());
  ASSERT_NE(nullptr, out);
  for (int i = 0; i < 5000; ++i) report_write(out, "new\n", 4);  // past the buffer
  EXPECT_EQ("old", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
  EXPECT_TRUE(report_close(out));
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "new\r\n";
  EXPECT_EQ(expected, dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

TEST(ReportFile, DiscardLeavesTheBulletinAsItWas) {
  TempDir dir;
  dir.write("R.TXT", "old");
  ReportFile* out = report_create(dir.path("R.TXT").c_str());
  report_write(out, std::string(20000, 'x').data(), 20000);
  report_discard();
  EXPECT_EQ("old", dir.read("R.TXT"));
  out = report_create(dir.path("NEW.TXT").c_str());  // free again
  ASSERT_NE(nullptr, out);
  report_discard();
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());  // and no new bulletin
}

// A file size limit makes a write fail part way, as a full disk does.
TEST(ReportFile, AWriteThatFailsPartWayLeavesThePreviousBulletin) {
  TempDir dir;
  dir.write("R.TXT", "yesterday");
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 10000;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
  ReportFile* out = report_create(dir.path("R.TXT").c_str());
  ASSERT_NE(nullptr, out);
  for (int i = 0; i < 4000; ++i) report_write(out, "line\n", 5);  // 24000 bytes
  bool closed = report_close(out);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(closed);
  EXPECT_EQ("yesterday", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

}  // namespace
