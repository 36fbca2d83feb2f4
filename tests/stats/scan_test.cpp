// The scan every report makes: the sysop skip, the read-ahead, a read that fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/dosfs.h"
#include "scan.h"
#include "support/tempdir.h"
#include "userfile.h"
#include "userrecord.h"

namespace {

// The names for_each_user hands on, for a user file of `names` and sysop `sysop`.
std::vector<std::string> Scan(const std::vector<std::string>& names, const char* sysop) {
  TempDir dir;
  std::string bytes;
  for (const auto& n : names) bytes += UserRecord().name(n).bytes();
  dir.write("users.", bytes);
  users = dos_open_read(dir.path("users.").c_str());
  NumUsers = int32_t(names.size());
  std::strcpy(config.sysop, sysop);
  std::vector<std::string> seen;
  for_each_user([&] { seen.push_back(user.name); });
  dos_close(users);
  users = -1;
  return seen;
}

using Names = std::vector<std::string>;

TEST(ForEachUser, SysopSkip) {
  const struct {
    const char* why;
    Names file;
    const char* sysop;
    Names processed;
  } cases[] = {
      {"no sysop", {"a", "b", "c"}, "Joe Sysop", {"a", "b", "c"}},
      {"sysop in the middle", {"a", "Joe Sysop", "b", "c"}, "Joe Sysop", {"a", "b", "c"}},
      {"any case", {"a", "JOE sysop", "b"}, "Joe Sysop", {"a", "b"}},
      {"sysop first", {"Joe Sysop", "a"}, "Joe Sysop", {"a"}},
      {"sysop last: nothing in its place", {"a", "b", "Joe Sysop"}, "Joe Sysop", {"a", "b"}},
      {"sysop alone", {"joe sysop"}, "Joe Sysop", {}},
      {"two in a row: the second is processed",
       {"a", "Joe Sysop", "joe sysop", "b"},
       "Joe Sysop",
       {"a", "joe sysop", "b"}},
      {"three in a row", {"Joe Sysop", "Joe Sysop", "Joe Sysop"}, "Joe Sysop", {"Joe Sysop"}},
      {"prefix is not the sysop", {"Joe", "Joe Sysop2"}, "Joe Sysop", {"Joe", "Joe Sysop2"}},
      {"empty sysop skips empty names", {"", "a", "b"}, "", {"a", "b"}},
      {"empty file", {}, "Joe Sysop", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.processed, Scan(c.file, c.sysop)) << c.why;
}

}  // namespace

// ---- the read-ahead: for_each_user reads the user file in runs of records; it
// must hand on exactly the records that reading them one by one gives, across the
// edges of its runs, past the end of a file that has shrunk since it was counted,
// and afresh for every scan.

namespace {

using Names = std::vector<std::string>;

class ScanReadAhead : public testing::Test {
 protected:
  void TearDown() override {
    if (users >= 0) dos_close(users);
    users = -1;
  }
  // Writes a user file of `names` (each record's numcalls is its number) and opens
  // it, counting `count` records (all of them when -1).
  void open_file(const Names& names, int32_t count = -1) {
    std::string bytes;
    for (std::size_t i = 0; i < names.size(); ++i)
      bytes += UserRecord().name(names[i]).numcalls(int32_t(i + 1)).bytes();
    dir_.write("users.", bytes);
    if (users >= 0) dos_close(users);
    users = dos_open_read(dir_.path("users.").c_str());
    ASSERT_GE(users, 0);
    NumUsers = count < 0 ? int32_t(names.size()) : count;
  }
  // "name/numcalls" of each record the scan hands on.
  Names scan() {
    Names seen;
    for_each_user(
        [&] { seen.push_back(std::string(user.name) + "/" + std::to_string(user.numcalls)); });
    return seen;
  }
  TempDir dir_;
};

Names numbered(int n, const char* stem) {
  Names v;
  for (int i = 1; i <= n; ++i) v.push_back(stem + std::to_string(i));
  return v;
}

TEST_F(ScanReadAhead, SameRecordsAsOneByOneAcrossRunEdges) {
  // Three runs and a bit; the sysop at the last record of the first run, so the
  // record processed in its place is the first of the next run.
  const int runs = 3 * kRunRecords + 7;
  Names names = numbered(runs, "user ");
  names[kRunRecords - 1] = "Joe Sysop";
  std::strcpy(config.sysop, "joe sysop");
  open_file(names);
  Names expected;
  for (int i = 1; i <= runs; ++i) {
    if (i == kRunRecords) continue;  // the sysop's record
    expected.push_back(names[i - 1] + "/" + std::to_string(i));
  }
  EXPECT_EQ(expected, scan());
}

TEST_F(ScanReadAhead, RecordsPastTheEndOfAShrunkenFileReadAsZeros) {
  std::strcpy(config.sysop, "Joe Sysop");
  open_file(numbered(kRunRecords + 5, "u"), kRunRecords + 10);  // counted before it shrank
  Names seen = scan();
  ASSERT_EQ(std::size_t(kRunRecords + 10), seen.size());
  EXPECT_EQ("u" + std::to_string(kRunRecords + 5) + "/" + std::to_string(kRunRecords + 5),
            seen[kRunRecords + 4]);
  for (std::size_t i = kRunRecords + 5; i < seen.size(); ++i) EXPECT_EQ("/0", seen[i]) << i;
}

TEST_F(ScanReadAhead, EveryScanReadsTheFileAfresh) {
  std::strcpy(config.sysop, "Joe Sysop");
  open_file({"before 1", "before 2", "before 3"});
  EXPECT_EQ((Names{"before 1/1", "before 2/2", "before 3/3"}), scan());
  // The BBS rewrites the file in place between two reports (the open file sees it).
  dir_.write("users.", UserRecord().name("after 1").numcalls(1).bytes() +
                           UserRecord().name("after 2").numcalls(2).bytes() +
                           UserRecord().name("after 3").numcalls(3).bytes());
  EXPECT_EQ((Names{"after 1/1", "after 2/2", "after 3/3"}), scan());
}

// A read that fails part way through the file ends the run (message, status 3),
// where taking it for the end of the file would make every report from the records
// read so far. Here the user file's descriptor becomes a directory's (whose reads
// fail) once the first run of records has been read.
TEST_F(ScanReadAhead, AReadThatFailsEndsTheRunInsteadOfTheFile) {
  open_file(numbered(kRunRecords + 5, "u"));
  dir_.mkdir("a directory");
  EXPECT_EXIT(
      {
        std::strcpy(config.apath, "BBS");
        std::strcpy(config.sysop, "Joe Sysop");
        int directory = ::open(dir_.path("a directory").c_str(), O_RDONLY | O_DIRECTORY);
        int seen = 0;
        for_each_user([&] {
          if (++seen == 1) ::dup2(directory, users);
        });
        std::exit(seen);  // not reached when the failed read ends the run
      },
      testing::ExitedWithCode(3),
      "^Cannot read user file\\.\n >> BBS/users\\. <<\nAbnormal program termination\r\n$");
}

}  // namespace
