// Callers that misbehave: each must end only its own connection, and the next caller
// must still get a whole answer. Some of these wait out the 30-second limits.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fingerclient.h"
#include "support/tempdir.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

class HostileCaller : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("bob.USR", "Bob's plan\n");
    dir_.write("unknown.usr", "No such user.\n");
    dir_.write("System.USR", "System file\n");
    // Far more than the socket buffers of a loopback connection hold.
    dir_.write("huge.USR", "~Xhead -c 50000000 /dev/zero\nafter\n");
    server_ = std::make_unique<FingerServer>(TAPPERD_BIN, std::vector<std::string>{"-l", "q.log"},
                                             dir_.path());
    ASSERT_TRUE(server_->start()) << server_->err();
  }
  // The normal query that must be answered after each hostile one.
  void expect_served() {
    EXPECT_EQ("Bob's plan\n", finger_query(server_->port(), "bob\r\n"));
    EXPECT_TRUE(server_->running());
  }
  TempDir dir_;
  std::unique_ptr<FingerServer> server_;
};

TEST_F(HostileCaller, ResetBeforeSending) {
  close_with_reset(connect_loopback(server_->port()));
  expect_served();
  int fd = connect_loopback(server_->port());
  send_bytes(fd, "bo");  // part of a query, then a reset
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  close_with_reset(fd);
  expect_served();
  EXPECT_NE(std::string::npos, server_->err().find("Recv(): Connection reset by peer\n"));
  // Only the answered queries are logged.
  std::string log = dir_.read("q.log");
  EXPECT_EQ(2u, std::count(log.begin(), log.end(), '\n')) << log;
}

TEST_F(HostileCaller, CloseBeforeSending) {
  ::close(connect_loopback(server_->port()));
  expect_served();
}

TEST_F(HostileCaller, SilentForLongerThanTheTimeout) {
  int silent = connect_loopback(server_->port());
  auto start = steady_clock::now();
  expect_served();  // the silent caller holds no one up
  EXPECT_LT(steady_clock::now() - start, seconds(5));
  EXPECT_EQ("", read_reply(silent, 45));  // dropped without an answer after 30 s
  EXPECT_GE(steady_clock::now() - start, seconds(29));
  ::close(silent);
  EXPECT_NE(std::string::npos, server_->err().find("Recv(): Connection timed out\n"));
}

TEST_F(HostileCaller, ClosesWhileALargeReplyIsSent) {
  int fd = connect_loopback(server_->port());
  send_bytes(fd, "huge\r\n");
  char buf[4096];
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  close_with_reset(fd);
  expect_served();
  EXPECT_NE(std::string::npos, server_->err().find("Send(): "));
}

TEST_F(HostileCaller, StopsReadingALargeCommandReply) {
  int stalled = connect_loopback(server_->port());
  send_bytes(stalled, "huge\r\n");
  // Its reply has begun before the next caller comes: the two callers' name lookups
  // may end in either order, and the one named first is served first.
  char first;
  ASSERT_EQ(1, ::recv(stalled, &first, 1, 0));
  auto start = steady_clock::now();
  expect_served();  // the stalled reply is dropped after 30 s, the command drained
  EXPECT_LT(steady_clock::now() - start, seconds(60));
  ::close(stalled);
  EXPECT_NE(std::string::npos, server_->err().find("Send(): Connection timed out\n"))
      << server_->err();
}

}  // namespace
