// tapperd against hostile callers (those not already in tests/finger/callers_test.cpp:
// resets, early closes, silence and stalled replies are there). After each one the
// server must still be running and must answer a normal query at once, and its
// query log must hold only lines it wrote itself: nothing a caller sent may start a
// line or break one.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hostile.h"
#include "support/fingerclient.h"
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
    server_ = std::make_unique<FingerServer>(TAPPERD_BIN,
                                             std::vector<std::string>{"-l", dir_.path("query.log")},
                                             dir_.path());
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

  TempDir dir_;
  std::unique_ptr<FingerServer> server_;
};

// ---- one row per caller

struct HostileCaller {
  const char* name;
  // Plays the caller against `port`; returns what it received, or "-" when it
  // cannot receive anything (it has gone).
  std::string (*play)(int port);
  const char* reply;  // what the caller must receive; nullptr: anything or nothing
};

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
  return finger_query(port,
                      "x\r\nMon Jan  1 00:00:00 2024 host (10.0.0.1) forged\n\x1b[2J\x7f\r\n",
                      within(20));
}

std::string thousand_connections(int port) {
  // Opened and closed as fast as the system takes them, from four callers at once.
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([port] {
      for (int i = 0; i < 250; ++i) {
        int fd = connect_loopback(port);
        if (fd >= 0) ::close(fd);
      }
    });
  for (auto& c : callers) c.join();
  return "-";
}

const HostileCaller kCallers[] = {
    {"Garbage64KiBWithoutLineEnd", garbage_64k, nullptr},
    {"EightBitName", eight_bit_name, kUnknownReply},
    {"ForgedLogLines", forged_log_lines, kUnknownReply},
    {"ThousandConnectionsOpenedAndClosed", thousand_connections, nullptr},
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
}

INSTANTIATE_TEST_SUITE_P(Callers, TapperdHostileCaller, testing::ValuesIn(kCallers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
