// The query log: bytes that came from the network are escaped before they are logged,
// each event is one whole line, and a log that is no regular file, or that cannot be
// written, costs the query nothing but one warning.
#include "querylog.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/logfile.h"
#include "support/capture.h"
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
