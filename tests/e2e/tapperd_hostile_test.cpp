// tapperd against hostile callers, one row each: resets, early closes, silence and
// stalled replies (two of them wait out the 30-second limits), garbage, forged log
// lines and floods. Each must end only its own connection: afterwards the server
// must still be running and must answer a normal query at once, and its query log
// must hold only lines it wrote itself: nothing a caller sent may start a line or
// break one.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

QueryOptions within(int timeout_seconds) {
  QueryOptions o;
  o.timeout_seconds = timeout_seconds;
  return o;
}

class TapperdHostile : public testing::Test {
 protected:
  void SetUp() override {
    write_info_files(dir_);
    server_ = std::make_unique<FingerServer>(
        TAPPERD_BIN, std::vector<std::string>{"-l", dir_.path("query.log")}, dir_.path());
    ASSERT_TRUE(server_->start()) << server_->err();
  }
  void TearDown() override { server_->stop(); }

  int port() const { return server_->port(); }

  // The server is still there, answers a normal query, and its log is clean.
  void expect_still_serving() {
    EXPECT_EQ(kBobReply, finger_query(port(), "bob\r\n", within(20)));
    EXPECT_TRUE(server_->running()) << server_->err();
    EXPECT_EQ("", forged_log_line(dir_.read("query.log")));
  }
  std::size_t log_lines() const {
    std::string log = dir_.read("query.log");
    return std::size_t(std::count(log.begin(), log.end(), '\n'));
  }

  TempDir dir_;
  std::unique_ptr<FingerServer> server_;
};

// ---- one row per caller

using std::chrono::seconds;
using std::chrono::steady_clock;

struct HostileCaller {
  const char* name;
  // Plays the caller against `port`; returns what it received, or "-" when it
  // cannot receive anything (it has gone). It may make checks of its own.
  std::string (*play)(int port);
  const char* reply;  // what the caller must receive; nullptr: anything or nothing
  const char* err;    // what tapperd's standard error must then hold; nullptr: anything
  int logged = -1;    // the query log's lines after the normal query; -1: not counted
};

std::string reset_before_sending(int port) {
  close_with_reset(connect_loopback(port));
  int fd = connect_loopback(port);
  send_bytes(fd, "bo");  // part of a query, then a reset
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  close_with_reset(fd);
  return "-";
}

std::string close_before_sending(int port) {
  ::close(connect_loopback(port));
  return "-";
}

std::string silent_for_longer_than_the_timeout(int port) {
  int silent = connect_loopback(port);
  auto start = steady_clock::now();
  EXPECT_EQ(kBobReply, finger_query(port, "bob\r\n", within(20)));  // holds no one up
  EXPECT_LT(steady_clock::now() - start, seconds(5));
  std::string got = read_reply(silent, 45);  // dropped without an answer after 30 s
  EXPECT_GE(steady_clock::now() - start, seconds(29));
  ::close(silent);
  return got;
}

std::string closes_while_a_large_reply_is_sent(int port) {
  int fd = connect_loopback(port, Family::v4, 4096);
  send_bytes(fd, "big\r\n");
  char buf[4096];
  EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  close_with_reset(fd);
  return "-";
}

std::string stops_reading_a_large_command_reply(int port) {
  int stalled = connect_loopback(port, Family::v4, 4096);
  send_bytes(stalled, "big\r\n");
  // Its reply has begun before the next caller comes: the two callers' name lookups
  // may end in either order, and the one named first is served first.
  char first;
  EXPECT_EQ(1, ::recv(stalled, &first, 1, 0));
  // The stalled reply goes on beside the next caller's, which it holds up not at all
  // (its own 30 s of sending are the waiting room's in-process case).
  auto start = steady_clock::now();
  EXPECT_EQ(kBobReply, finger_query(port, "bob\r\n", within(20)));
  EXPECT_LT(steady_clock::now() - start, seconds(3));
  ::close(stalled);
  return "-";
}

std::string garbage_64k(int port) {
  // No line end: the server stops reading at 512 bytes; the rest is never read,
  // so the reply may be cut by a reset.
  return finger_query(port, garbage_without_line_end(64 * 1024), within(20));
}

std::string eight_bit_name(int port) {
  return finger_query(port, "b\xe9\xff\xe1\x80\r\n", within(20));
}

std::string forged_log_lines(int port) {
  // A second line in the same receive, a bare line feed, terminal escapes, DEL.
  return finger_query(port, "x\r\nMon Jan  1 00:00:00 2024 host (10.0.0.1) forged\n\x1b[2J\x7f\r\n",
                      within(20));
}

std::string thousand_connections(int port) {
  // Opened and closed as fast as the system takes them, from four callers at once.
  open_and_close(port, 4, 250);
  return "-";
}

const HostileCaller kCallers[] = {
    // Only the answered query is logged.
    {"ResetBeforeSending", reset_before_sending, nullptr, "Recv(): Connection reset by peer\n", 1},
    {"CloseBeforeSending", close_before_sending, nullptr, nullptr},
    {"SilentForLongerThanTheTimeout", silent_for_longer_than_the_timeout, "",
     "Recv(): Connection timed out\n"},
    {"ClosesWhileALargeReplyIsSent", closes_while_a_large_reply_is_sent, nullptr, "Send(): "},
    {"StopsReadingALargeCommandReply", stops_reading_a_large_command_reply, nullptr, nullptr},
    {"Garbage64KiBWithoutLineEnd", garbage_64k, nullptr, nullptr},
    {"EightBitName", eight_bit_name, kUnknownReply, nullptr},
    {"ForgedLogLines", forged_log_lines, kUnknownReply, nullptr},
    {"ThousandConnectionsOpenedAndClosed", thousand_connections, nullptr, nullptr},
};

void PrintTo(const HostileCaller& c, std::ostream* os) { *os << c.name; }

class TapperdHostileCaller : public TapperdHostile,
                             public testing::WithParamInterface<HostileCaller> {};

TEST_P(TapperdHostileCaller, ServerGoesOnServing) {
  const HostileCaller& c = GetParam();
  std::string got = c.play(port());
  if (c.reply) {
    EXPECT_EQ(c.reply, got);
  }
  expect_still_serving();
  if (c.err) {
    // Replies go out side by side: the report of another caller's failure may come
    // after the normal query's answer.
    auto deadline = steady_clock::now() + seconds(10);
    while (server_->err().find(c.err) == std::string::npos && steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(std::string::npos, server_->err().find(c.err)) << server_->err();
  }
  if (c.logged >= 0) {
    EXPECT_EQ(std::size_t(c.logged), log_lines()) << dir_.read("query.log");
  }
}

INSTANTIATE_TEST_SUITE_P(Callers, TapperdHostileCaller, testing::ValuesIn(kCallers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
