// Report files: DOS line ends, bytes unchanged, buffered until closed; each bulletin
// replaced whole through an unnamed file beside it (a named one where the file
// system has none).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "platform/reportfile.h"
#include "support/filesystems.h"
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

TEST(ReportFile, ABulletinThatIsNoRegularFileIsRefused) {
  TempDir dir;
  dir.fifo("FIFO.TXT");
  dir.socket("SOCK.TXT");
  dir.mkdir("DIR.TXT");
  dir.symlink("/dev/null", "NULL.TXT");
  dir.symlink("FIFO.TXT", "TOFIFO.TXT");
  dir.symlink("LOOP.TXT", "LOOP.TXT");
  for (const char* name : {"FIFO.TXT", "SOCK.TXT", "DIR.TXT", "NULL.TXT", "TOFIFO.TXT",
                           "LOOP.TXT", "DIR.TXT/", "/dev/full", ""}) {
    EXPECT_EQ(nullptr, report_create(dir.path(name).c_str())) << name;
  }
  EXPECT_EQ((std::vector<std::string>{"DIR.TXT", "FIFO.TXT", "LOOP.TXT", "NULL.TXT", "SOCK.TXT",
                                      "TOFIFO.TXT"}),
            dir.list());
  ReportFile* out = report_create(dir.path("OK.TXT").c_str());  // the writer is still free
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(report_close(out));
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

// Where the file system has no unnamed files, the report is written to a named
// temporary file beside the bulletin, which the same close renames over it. (Run in
// a child: the filter that makes unnamed files fail cannot be taken back.)
TEST(ReportFile, WithoutUnnamedFilesANamedTemporaryFileServes) {
  TempDir dir;
  dir.write("R.TXT", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!refuse_unnamed_files()) ::_exit(77);
    ReportFile* out = report_create(dir.path("R.TXT").c_str());
    if (!out) ::_exit(1);
    report_write(out, "new\n", 4);
    std::vector<std::string> during = dir.list();  // the bulletin and the temporary file
    if (during.size() != 2 || during[0].substr(0, 7) != ".R.TXT." || during[0].size() != 13) ::_exit(2);
    ::_exit(report_close(out) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("new\r\n", dir.read("R.TXT"));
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
  struct sigaction ignore {}, saved {};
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

// Through a chain of relative links, in another directory: the file at the end is
// replaced, the links stay links; a link that leads to nothing yet creates its file.
TEST(ReportFile, ALinkedBulletinIsReplacedWhereItLeads) {
  TempDir dir;
  dir.write("store/real/R.TXT", "old");
  dir.mkdir("board");
  dir.symlink("../store/link2", "board/R.TXT");
  dir.symlink("real/R.TXT", "store/link2");
  dir.symlink("real/NEW.TXT", "store/NEW.TXT");
  for (const char* name : {"board/R.TXT", "store/NEW.TXT"}) {
    ReportFile* out = report_create(dir.path(name).c_str());
    ASSERT_NE(nullptr, out) << name;
    report_write(out, "new\n", 4);
    EXPECT_TRUE(report_close(out)) << name;
  }
  EXPECT_EQ("new\r\n", dir.read("store/real/R.TXT"));
  EXPECT_EQ("new\r\n", dir.read("store/real/NEW.TXT"));
  namespace fs = std::filesystem;
  EXPECT_EQ("../store/link2", fs::read_symlink(dir.path("board/R.TXT")).string());
  EXPECT_EQ("real/R.TXT", fs::read_symlink(dir.path("store/link2")).string());
  EXPECT_EQ((std::vector<std::string>{"board", "board/R.TXT", "store", "store/NEW.TXT",
                                      "store/link2", "store/real", "store/real/NEW.TXT",
                                      "store/real/R.TXT"}),
            dir.list());
}

// A bulletin made read-only stays as it is, as it did when it was written in place.
TEST(ReportFile, AReadOnlyBulletinIsRefused) {
  TempDir dir;
  dir.write("R.TXT", "frozen");
  ::chmod(dir.path("R.TXT").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);  // the directory is writable: only the file is not
  // Root may write any file, so under root the attempt is made as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(report_create(dir.path("R.TXT").c_str()) == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ("frozen", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

// An existing bulletin keeps its mode; a new one gets 0666 less the umask.
TEST(ReportFile, PermissionsOfTheBulletin) {
  TempDir dir;
  dir.write("OLD.TXT", "old");
  ::chmod(dir.path("OLD.TXT").c_str(), 0604);
  mode_t saved = ::umask(027);
  for (const char* name : {"OLD.TXT", "NEW.TXT"}) {
    ReportFile* out = report_create(dir.path(name).c_str());
    ASSERT_NE(nullptr, out);
    report_close(out);
  }
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.path("OLD.TXT").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  ASSERT_EQ(0, ::stat(dir.path("NEW.TXT").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

}  // namespace
