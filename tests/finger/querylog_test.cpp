// The query log: bytes that came from the network are escaped before they are logged,
// each event is one whole line, and a log that is no regular file, or that cannot be
// written, costs the query nothing but one warning.
#include "shared/querylog.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/logfile.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

TEST(EscapeForLog, ControlsBecomeHex) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"bob", "bob"},
      {"Quit\n", "Quit\\x0a"},
      {std::string("a\x1b[2Jb\x7f\tc\r", 10), "a\\x1b[2Jb\\x7f\\x09c\\x0d"},
      {"caf\xc3\xa9 \\x", "caf\xc3\xa9 \\x"},  // other UTF-8 and bytes stand
      {"a\x9b"
       "31mred",
       "a\\x9b31mred"},                     // an 8-bit CSI
      {"\x85\x80\x9f", "\\x85\\x80\\x9f"},  // C1 bytes outside UTF-8
      {"x\xc2\x9b"
       "2J",
       "x\\xc2\\x9b2J"},                 // U+009B, CSI as UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is no control
      {"evil\xe2\x80\xae"
       "txt.exe",
       "evil\\xe2\\x80\\xaetxt.exe"},  // U+202E
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},  // U+2066, U+2069
      {"\xe2\x80\xac\xe2\x80\xaa", "\\xe2\\x80\\xac\\xe2\\x80\\xaa"},  // U+202C, U+202A
      {"\xe2\x80\x94 dash", "\xe2\x80\x94 dash"},                      // U+2014 stands
      {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},                        // four bytes stand
      {"\xe2\x80", "\xe2\\x80"},  // a cut sequence: its 0x80 is a C1 byte of its own
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, escape_for_log(c.in)) << c.in;
}

TEST(QueryLine, HostAndNameEscapedAddressAsGiven) {
  EXPECT_EQ("Tue Dec 22 03:04:05 2026 evil\\x0aname (192.0.2.7) bob\\x1b",
            query_line("Tue Dec 22 03:04:05 2026", "evil\nname", "192.0.2.7", "bob\x1b"));
  EXPECT_EQ("T -Unknown- (::1) System", query_line("T", nullptr, "::1", "System"));
}

class Log : public testing::Test {
 protected:
  TempDir dir_;
  const std::string path_ = dir_.path("q.log");  // the log keeps a pointer to its name
};

TEST_F(Log, EachLineIsAppendedWhole) {
  query_log log(path_.c_str());
  log.write_line("one");
  log.write_executing("who | head -5");
  EXPECT_EQ("one\n  Executing: who | head -5.\n", dir_.read("q.log"));
}

// A line torn by a full disk before does not run into the next one.
TEST_F(Log, LineAfterATornOneStartsALineOfItsOwn) {
  dir_.write("q.log", "Tue Dec 22 03:04:05 2026 -Unknown- (192.0.2.7) bo");
  query_log log(path_.c_str());
  log.write_line("next");
  EXPECT_EQ("Tue Dec 22 03:04:05 2026 -Unknown- (192.0.2.7) bo\nnext\n", dir_.read("q.log"));
}

// A disk that fills up in the middle of a line: the line is written whole or not at
// all, and once there is room again the next line starts at a line's start. Each disk
// is made in a forked child (a limit of the process, a mount of its own), which sends
// back what the log holds.
struct FullDisk {
  const char* name;
  bool needs_root;
  // In the child, in the log's directory: makes the disk full with the log holding
  // `before`; false when it cannot be made here.
  bool (*fill)(const std::string& dir, const std::string& before);
  void (*make_room)(const std::string& dir);
};

// The file size limit stops a write where the limit is (SIGXFSZ ignored: the write
// then fails with EFBIG).
bool limit_the_file_size(const std::string& dir, const std::string& before) {
  if (!write_file(dir + "/q.log", before)) return false;
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit r;
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = before.size() + 8;  // room for 8 bytes of the next line
  return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}
void lift_the_limit(const std::string&) {
  struct rlimit r;
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// A real full disk: a tmpfs of one page, in a mount namespace of the child's own.
bool mount_a_small_tmpfs(const std::string& dir, const std::string& before) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") == 0 &&
         write_file(dir + "/q.log", before);
}
void grow_the_tmpfs(const std::string& dir) {
  ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, "size=1m");
}

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }
const FullDisk kFullDisks[] = {
    {"FileSizeLimit", false, limit_the_file_size, lift_the_limit},
    {"FullTmpfs", true, mount_a_small_tmpfs, grow_the_tmpfs},
};

class LogOnAFullDisk : public testing::TestWithParam<FullDisk> {
 protected:
  TempDir dir_;
};

TEST_P(LogOnAFullDisk, KeepsWholeLinesOnly) {
  const FullDisk& c = GetParam();
  if (c.needs_root) SKIP_WITHOUT_NAMESPACES(kMountNamespace);  // a tmpfs of its own
  std::string before;  // whole lines up to a few bytes short of the tmpfs's page
  for (int i = 0; before.size() + 10 <= 4090; ++i)
    before += "line " + std::to_string(1000 + i) + "\n";
  while (before.size() < 4090) before.insert(0, "x");
  const std::string line = "Sun Jan  3 10:00:00 2027 -Unknown- (127.0.0.1) bob\n";
  ForkedChild child([&] {
    const std::string log = dir_.path("q.log");
    if (!c.fill(dir_.path(), before)) return std::string("cannot");
    bool full = append_line(log.c_str(), line.data(), line.size());
    int e = errno;
    c.make_room(dir_.path());
    bool after = append_line(log.c_str(), "after\n", 6);
    return std::string(full ? "written" : "refused: ") + (full ? "" : std::strerror(e)) +
           (after ? "; then written\n" : "; then refused\n") + read_file(log);
  });
  const std::string& said = child.said();
  if (said == "cannot") GTEST_SKIP() << "cannot make this disk here";
  const std::size_t end_of_status = said.find('\n') + 1;
  EXPECT_EQ("refused: No space left on device; then written\n", said.substr(0, end_of_status));
  const std::string log = said.substr(end_of_status);
  EXPECT_EQ(before, log.substr(0, before.size()));
  EXPECT_EQ("after\n", log.substr(before.size()));  // no piece of the line before it
}

INSTANTIATE_TEST_SUITE_P(Disks, LogOnAFullDisk, testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

// No regular file at the log's name: refused at once, never waited on.
TEST_F(Log, FifoDeviceAndDirectoryAreRefusedWithoutWaiting) {
  dir_.fifo("fifo.log");
  dir_.mkdir("dir.log");
  for (const char* name : {"fifo.log", "dir.log"}) {
    EXPECT_FALSE(log_file_usable(dir_.path(name).c_str())) << name;
    EXPECT_FALSE(append_line(dir_.path(name).c_str(), "x\n", 2)) << name;
  }
  EXPECT_FALSE(append_line("/dev/null", "x\n", 2));
  EXPECT_TRUE(log_file_usable(dir_.path("new.log").c_str()));
}

// A log that cannot be written is reported once, not once per query, and again only
// after it has worked in between.
TEST_F(Log, AFailingLogIsReportedOncePerOutage) {
  const std::string warning = "Warning: Cannot write to log file!\n";
  dir_.fifo("q.log");
  query_log log(path_.c_str());
  {
    CapturedOutput err;
    log.write_line("a");
    log.write_line("b");
    EXPECT_EQ(warning, err.text());
  }
  ::unlink(path_.c_str());
  CapturedOutput err;
  log.write_line("c");  // works again
  ::unlink(path_.c_str());
  dir_.fifo("q.log");
  log.write_line("d");
  EXPECT_EQ(warning, err.text());
}

}  // namespace
