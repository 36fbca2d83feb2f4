// tapperdi against hostile callers on its inherited connection. The process must end
// by itself within its time limits, never by a signal, with the status the failure
// calls for; its query log must hold only lines it wrote; and a normal query
// afterwards is answered. (Under a real inetd: tests/system/inetd_flood_test.cpp.)
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

struct InheritedCase {
  const char* name;
  // Plays the caller on its end of the connection; returns what it received, or
  // "-" when it cannot receive anything.
  std::string (*play)(InheritedConnection& c);
  const char* reply;  // what the caller must receive; nullptr: anything or nothing
  int status;         // tapperdi's exit status
};

void PrintTo(const InheritedCase& c, std::ostream* os) { *os << c.name; }

std::string send_and_read(InheritedConnection& c, const std::string& bytes, bool half_close) {
  send_bytes(c.caller(), bytes);
  if (half_close) ::shutdown(c.caller(), SHUT_WR);
  return read_reply(c.caller(), 20);
}

const InheritedCase kCases[] = {
    {"ResetBeforeSending",
     [](InheritedConnection& c) {
       c.reset_caller();
       return std::string("-");
     },
     nullptr, 6},
    {"CloseBeforeSending",
     [](InheritedConnection& c) {
       c.close_caller();
       return std::string("-");
     },
     nullptr, 0},
    {"HalfCloseWithoutQuery", [](InheritedConnection& c) { return send_and_read(c, "", true); },
     kSystemReply, 0},
    {"HalfCloseAfterNameWithoutLineEnd",
     [](InheritedConnection& c) { return send_and_read(c, "bob", true); }, kBobReply, 0},
    {"Garbage64KiBWithoutLineEnd",
     [](InheritedConnection& c) {
       return send_and_read(c, garbage_without_line_end(64 * 1024), false);
     },
     nullptr, 0},
    {"NulByteInTheName",
     [](InheritedConnection& c) { return send_and_read(c, std::string("bo\0b\r\n", 6), false); },
     kUnknownReply, 0},
    {"EightBitName",
     [](InheritedConnection& c) { return send_and_read(c, "b\xe9\xff\xe1\x80\r\n", false); },
     kUnknownReply, 0},
    {"ForgedLogLines",
     [](InheritedConnection& c) {
       return send_and_read(
           c, "x\r\nMon Jan  1 00:00:00 2024 host (10.0.0.1) forged\n\x1b[2J\x7f\r\n", false);
     },
     kUnknownReply, 0},
};

class TapperdiHostile : public testing::Test {
 protected:
  void SetUp() override { write_info_files(dir_); }
  std::vector<std::string> args() const { return {"-l", dir_.path("query.log")}; }

  // A normal query on a fresh connection is answered, and the log is clean.
  void expect_next_query_answered() {
    InetdOptions o;
    o.cwd = dir_.path();
    InetdResult r = inetd_exchange(TAPPERDI_BIN, args(), "bob\r\n", o);
    EXPECT_EQ(kBobReply, r.reply);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", forged_log_line(dir_.read("query.log")));
  }

  TempDir dir_;
};

class TapperdiHostileCaller : public TapperdiHostile,
                              public testing::WithParamInterface<InheritedCase> {};

TEST_P(TapperdiHostileCaller, EndsByItselfWithTheRightStatus) {
  const InheritedCase& c = GetParam();
  InheritedConnection conn(TAPPERDI_BIN, args(), dir_.path());
  ASSERT_TRUE(conn.started());
  std::string got = c.play(conn);
  if (c.reply) {
    EXPECT_EQ(c.reply, got);
  }
  conn.close_caller();
  ASSERT_TRUE(conn.wait_exit(60)) << "tapperdi still running";
  EXPECT_EQ(0, conn.signal());
  EXPECT_EQ(c.status, conn.status()) << conn.err();
  expect_next_query_answered();
}

INSTANTIATE_TEST_SUITE_P(Callers, TapperdiHostileCaller, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
