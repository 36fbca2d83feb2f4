// Finding files as DOS would: exact name, then case-insensitive per component.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/dosfs.h"
#include "support/tempdir.h"

namespace {

// One row of the lookup table: the file created in an empty directory, and the differently spelt
// name that must still find it.
struct Lookup {
  const char* name;     // the row's test name
  const char* on_disk;  // the file as it lies in the directory
  const char* asked;    // the name the program opens
};
const Lookup kLookups[] = {
    {"Exact", "users.", "users."},
    {"UpperNoDot", "USERS", "users."},
    {"MixedCase", "Users", "users."},
    {"UpperWithDot", "USERS.", "users."},
    {"DirectoryToo", "SYSTEM/COMPUTER", "system/Computer."},
    {"BackslashIsSlash", "SYSTEM/GROUPS", "system\\groups."},
    {"Extension", "Orvstats.Cfg", "ORVSTATS.CFG"},
    {"DeepPath", "Bbs/Data/USERS", "bbs\\data\\users."},
    {"DoubleSlash", "bbs/users", "bbs//users."},
};

void PrintTo(const Lookup& c, std::ostream* os) { *os << c.on_disk << " as " << c.asked; }

class DosLookup : public testing::TestWithParam<Lookup> {
 protected:
  // The rows ask for relative names, so the test must stand in the temporary directory before the
  // first open.
  void SetUp() override { dir_.enter(); }
  TempDir dir_;
};

TEST_P(DosLookup, FindsTheFile) {
  const Lookup& c = GetParam();
  dir_.write(c.on_disk, "found");
  int fd = dos_open_read(c.asked);
  ASSERT_GE(fd, 0) << c.asked << " should find " << c.on_disk;
  // Eight zeroed bytes for a five-byte file: the read stops short at 5, and the untouched zeros
  // after it end the string for the comparison.
  char buf[8] = {};
  EXPECT_EQ(5, dos_read_at(fd, buf, sizeof buf, 0));
  EXPECT_STREQ("found", buf);
  dos_close(fd);
  // The same through an absolute path.
  fd = dos_open_read((dir_.path() + "/" + c.asked).c_str());
  EXPECT_GE(fd, 0);
  dos_close(fd);
}

INSTANTIATE_TEST_SUITE_P(Names, DosLookup, testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DosLookupRefuses, NamesThatAreNotThere) {
  TempDir dir;
  dir.write("USERS.BAK", "x");
  dir.write("user", "x");
  dir.write("users..", "x");
  // Near misses for the three files on disk. "users." may match a name without its dot, but
  // neither "user", "users.." nor "USERS.BAK" is that name, and "system/users." fails on a
  // directory that does not exist.
  const char* refused[] = {"users.", "USERS.BA", "system/users.", "", "users.x"};
  for (const char* name : refused) {
    // The empty name is passed bare; with the directory put in front it would no longer test an
    // empty string.
    std::string path = name[0] ? dir.path(name) : "";
    // Cleared on each round, or the ENOENT left by the previous name could satisfy the check
    // below.
    errno = 0;
    EXPECT_EQ(-1, dos_open_read(path.c_str())) << name;
    EXPECT_EQ(ENOENT, errno) << name;
  }
}

TEST(DosLookupRefuses, Directories) {
  TempDir dir;
  // One directory is hit by its exact name and the other through the case-insensitive search; both
  // must end in EISDIR and not in a descriptor.
  dir.mkdir("users.");
  dir.mkdir("SYSTEM/GROUPS");
  EXPECT_EQ(-1, dos_open_read(dir.path("users.").c_str()));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(-1, dos_open_read(dir.path("system/groups.").c_str()));
  EXPECT_EQ(EISDIR, errno);
}

TEST(DosLookupPrefers, TheExactName) {
  TempDir dir;
  dir.write("users.", "exact");
  // Alone in the directory, USERS would answer to "users." as well, so the contents read back tell
  // which of the two was opened.
  dir.write("USERS", "other");
  int fd = dos_open_read(dir.path("users.").c_str());
  char buf[8] = {};
  dos_read_at(fd, buf, 5, 0);
  EXPECT_STREQ("exact", buf);
  dos_close(fd);
}

TEST(DosReadAt, ReadsAtAnOffsetAndStopsAtTheEnd) {
  TempDir dir;
  dir.write("f", "0123456789");
  int fd = dos_open_read(dir.path("f").c_str());
  char buf[16] = {};
  // Ten bytes from offset 7 leave exactly "789". Past the end the count is 0, while a negative
  // offset is an error, -1, so callers can tell the two apart.
  EXPECT_EQ(3, dos_read_at(fd, buf, 3, 7));
  EXPECT_STREQ("789", buf);
  EXPECT_EQ(0, dos_read_at(fd, buf, 3, 100));
  EXPECT_EQ(-1, dos_read_at(fd, buf, 3, -1266));
  EXPECT_EQ(10, dos_file_size(fd));
  dos_close(fd);
}

TEST(DosSeparators, EveryBackslashBecomesASlashAndNothingElseChanges) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b\\c", "a/b/c"},
      {"C:\\BBS\\", "C:/BBS/"},  // a drive letter is only text
      {"\\\\", "//"},            // each one, side by side too
      {"/already/unix", "/already/unix"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buf[32];
    // dos_separators rewrites the text in place, so the literal is first copied into a writable
    // buffer.
    std::strcpy(buf, c.in);
    dos_separators(buf);
    EXPECT_STREQ(c.out, buf) << "input: " << c.in;
  }
}

}  // namespace
