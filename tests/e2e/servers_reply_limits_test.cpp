// Limits on one reply and on the server's life, in both builds: information files
// that are no regular files, a command that never ends, a caller that goes away in
// the middle of a large reply; and tapperd's stop signals and IPv6 callers.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Runs tapperd and tapperdi against loopback callers and checks that replies and the server's life
// end when they should. Fixtures put information files into a temporary directory, and the tests
// send queries, compare whole replies, then look at standard error, exit status or the query log.
// Commands that have to be killed write their shell's process id to group.txt, so a test can
// follow the whole process group after the server has acted. Waiting for files, groups and reports
// is done by polling up to a deadline, which turns a hang into a failed check.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The process group that a command wrote into `path` with "echo $$", or 0.
pid_t group_written_to(const TempDir& dir, const std::string& path) {
  auto deadline = steady_clock::now() + seconds(10);
  while (steady_clock::now() < deadline) {
    std::string text = dir.read(path);
    // The final newline shows that echo's whole line has arrived; a read that caught only part of
    // it could otherwise yield another process's number.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Callers must assert that the result is not 0 before they use it: kill() with -0 would address
  // the test's own process group.
  return 0;
}

// Signal 0 delivers nothing and only probes, and the negative number addresses the whole group, so
// a surviving background child keeps this waiting even after the shell has ended.
bool group_gone(pid_t group, int within_seconds) {
  auto deadline = steady_clock::now() + seconds(within_seconds);
  while (::kill(-group, 0) == 0)
    if (steady_clock::now() >= deadline)
      return false;
    else
      std::this_thread::sleep_for(milliseconds(20));
  return true;
}

// ---- information files that are no regular files

struct NoFile {
  const char* name;
  void (*make)(const TempDir& dir);  // makes "odd.USR"
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the struct's raw bytes.
void PrintTo(const NoFile& c, std::ostream* os) { *os << c.name; }

const NoFile kNoFiles[] = {
    {"Fifo", [](const TempDir& d) { ::mkfifo(d.path("odd.USR").c_str(), 0644); }},
    {"SymlinkToDevZero",
     [](const TempDir& d) { ::symlink("/dev/zero", d.path("odd.USR").c_str()); }},
    {"Socket",
     [](const TempDir& d) {
       // bind() is what creates the socket's file, and close() does not remove it, so "odd.USR"
       // stays behind as a socket that nobody listens on.
       int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un a{};
       a.sun_family = AF_UNIX;
       std::string p = d.path("odd.USR");
       // The strict comparison leaves room for the terminating NUL, which the copy of size() + 1
       // bytes includes.
       if (p.size() < sizeof a.sun_path) {
         std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
         ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
       }
       ::close(s);
     }},
    {"Directory", [](const TempDir& d) { d.mkdir("odd.USR"); }},
    {"LowerCaseFifoFoundIgnoringCase",
     [](const TempDir& d) { ::mkfifo(d.path("ODD.usr").c_str(), 0644); }},
};

class OnlyRegularFiles : public testing::TestWithParam<NoFile> {
 protected:
  // Besides the odd entry there is a link to a regular file, so the tests can tell refusing
  // special files from refusing all symlinks. Its relative target is resolved from the link's own
  // directory.
  void SetUp() override {
    write_info_files(dir_);
    GetParam().make(dir_);
    ::symlink("bob.USR", dir_.path("alias.USR").c_str());
  }
  TempDir dir_;
};

TEST_P(OnlyRegularFiles, TapperdAnswersFromUnknown) {
  FingerServer server(TAPPERD_BIN, {}, dir_.path());
  ASSERT_TRUE(server.start()) << server.err();
  QueryOptions o;
  // Longer than the 3 seconds allowed below for both queries together, so a server blocked on the
  // FIFO or reading /dev/zero without end fails the checks.
  o.timeout_seconds = 10;
  auto start = steady_clock::now();
  EXPECT_EQ(kUnknownReply, finger_query(server.port(), "odd\r\n", o));
  EXPECT_EQ(kBobReply, finger_query(server.port(), "alias\r\n", o));  // a symlink to a file
  EXPECT_LT(steady_clock::now() - start, seconds(3));
  EXPECT_EQ("", server.err());
}

TEST_P(OnlyRegularFiles, TapperdiAnswersFromUnknown) {
  InetdOptions o;
  o.cwd = dir_.path();
  o.query.timeout_seconds = 10;
  InetdResult r = inetd_exchange(TAPPERDI_BIN, {}, "odd\r\n", o);
  EXPECT_EQ(kUnknownReply, r.reply);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(kBobReply, inetd_exchange(TAPPERDI_BIN, {}, "alias\r\n", o).reply);
}

// The lambda's result becomes the last part of the test's name, as in
// Kinds/OnlyRegularFiles.TapperdAnswersFromUnknown/Fifo, so row names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, OnlyRegularFiles, testing::ValuesIn(kNoFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a reply has an end

class ReplyEnd : public testing::Test {
 protected:
  void SetUp() override {
    write_info_files(dir_);
    // A command that never ends by itself, and a child of it in the same group.
    dir_.write("forever.USR",
               "first\n~Xecho $$ > group.txt; echo started; sleep 1000 & sleep 1000\nnever\n");
  }
  TempDir dir_;
};

TEST_F(ReplyEnd, TapperdEndsACommandAfterSixtySecondsAndServesTheNext) {
  FingerServer server(TAPPERD_BIN, {}, dir_.path());
  ASSERT_TRUE(server.start()) << server.err();
  int held = connect_loopback(server.port());
  ASSERT_TRUE(send_bytes(held, "forever\r\n"));
  // Once the file is there the command is running, so the clock below starts slightly after the
  // command did. The lower bound of 55 seconds leaves room for that.
  pid_t group = group_written_to(dir_, "group.txt");
  ASSERT_NE(0, group);
  auto start = steady_clock::now();
  EXPECT_EQ("first\nstarted\n", read_reply(held, 90));  // then closed, "never" not sent
  auto took = steady_clock::now() - start;
  EXPECT_GT(took, seconds(55));
  EXPECT_LT(took, seconds(60 + 10));
  ::close(held);
  // The background sleep belongs to the same group, so this fails if only the shell was killed.
  EXPECT_TRUE(group_gone(group, 10));
  EXPECT_EQ(kBobReply, finger_query(server.port(), "bob\r\n"));
}

// A caller that resets in the middle of an 8 MiB reply costs one "Send()" report.
TEST_F(ReplyEnd, CallerGoneMidReplyIsReportedOnce) {
  FingerServer server(TAPPERD_BIN, {}, dir_.path());
  ASSERT_TRUE(server.start()) << server.err();
  int fd = connect_loopback(server.port(), Family::v4, 4096);
  ASSERT_TRUE(send_bytes(fd, "big\r\n"));
  char buf[4096];
  // Having received something proves that the reply is under way; a reset before that point could
  // meet the server while it still reads the query.
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  close_with_reset(fd);
  EXPECT_EQ(kBobReply, finger_query(server.port(), "bob\r\n"));
  // Replies go out side by side: the report may come after the next caller's answer.
  auto deadline = steady_clock::now() + seconds(10);
  while (count_of(server.err(), "Send()") == 0 && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  std::this_thread::sleep_for(milliseconds(200));  // and no second one after it
  EXPECT_EQ(1u, count_of(server.err(), "Send()")) << server.err();

  InheritedConnection conn(TAPPERDI_BIN, {}, dir_.path());
  ASSERT_TRUE(conn.started());
  ASSERT_TRUE(send_bytes(conn.caller(), "big\r\n"));
  ASSERT_GT(::recv(conn.caller(), buf, sizeof buf, 0), 0);
  conn.reset_caller();
  ASSERT_TRUE(conn.wait_exit(30));
  EXPECT_EQ(0, conn.status());
  EXPECT_EQ(1u, count_of(conn.err(), "Send()")) << conn.err();
}

// ---- tapperd's signals

struct StopSignal {
  const char* name;
  int signal;
};
void PrintTo(const StopSignal& c, std::ostream* os) { *os << c.name; }
const StopSignal kStopSignals[] = {{"Term", SIGTERM}, {"Int", SIGINT}};

// Runs each test once with SIGTERM and once with SIGINT. dir_ must stay declared before server_,
// whose initializer uses it; members are also destroyed in reverse, so the directory outlives the
// server object.
class TapperdStops : public testing::TestWithParam<StopSignal> {
 protected:
  void SetUp() override {
    // An ignored signal stays ignored across exec, so the sleep disregards SIGTERM as well as the
    // shell, and the group ends early only by a signal such as SIGKILL.
    dir_.write("forever.USR", "~Xecho $$ > group.txt; trap '' TERM; sleep 1000\n");
    ASSERT_TRUE(server_.started()) << server_->err();
  }
  TempDir dir_;
  LoggingTapperd server_{dir_};
};

TEST_P(TapperdStops, MidCommandWithoutLeavingItBehind) {
  int half = connect_loopback(server_->port());
  ASSERT_TRUE(send_bytes(half, "bo"));  // a query still arriving
  int held = connect_loopback(server_->port());
  ASSERT_TRUE(send_bytes(held, "forever\r\n"));
  pid_t group = group_written_to(dir_, "group.txt");
  ASSERT_NE(0, group);
  ASSERT_EQ(0, ::kill(server_->pid(), GetParam().signal));
  // The limit of 10 seconds covers the 3 seconds of grace and leaves 7 for a busy machine.
  EXPECT_EQ(0, server_->wait_exit(10));  // the command ignores SIGTERM: SIGKILL after 3 s
  EXPECT_TRUE(group_gone(group, 5));
  EXPECT_EQ("<connect failed>", finger_query(server_->port(), "bob\r\n"));
  std::string log = dir_.read("query.log");
  EXPECT_EQ("", forged_log_line(log));
  // An empty log passes; otherwise the last byte must be a newline, so stopping has not left a
  // half-written line.
  EXPECT_EQ('\n', log.empty() ? '\n' : log.back());
  ::close(half);
  ::close(held);
}

TEST_P(TapperdStops, WhileWaiting) {
  int silent = connect_loopback(server_->port());
  // The answer shows that the server is up and serving while the silent connection is open, before
  // the signal is sent.
  ASSERT_EQ(kBobReply, finger_query(server_->port(), "bob\r\n"));
  ASSERT_EQ(0, ::kill(server_->pid(), GetParam().signal));
  EXPECT_EQ(0, server_->wait_exit(5));
  EXPECT_EQ("", read_reply(silent, 5));  // closed without a reply
  ::close(silent);
}

INSTANTIATE_TEST_SUITE_P(Signals, TapperdStops, testing::ValuesIn(kStopSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// The default action of SIGHUP would end the process. The pause gives the signal time to act, so
// the query and running() see its effect.
TEST(TapperdHangup, IsIgnored) {
  TempDir dir;
  write_info_files(dir);
  FingerServer server(TAPPERD_BIN, {}, dir.path());
  ASSERT_TRUE(server.start()) << server.err();
  ASSERT_EQ(0, ::kill(server.pid(), SIGHUP));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(kBobReply, finger_query(server.port(), "bob\r\n"));
  EXPECT_TRUE(server.running());
}

// ---- IPv6 callers on the one dual-stack socket

TEST(TapperdIPv6, BothFamiliesOnOneSocketAndQuitFromIPv6Loopback) {
  // Only asks whether the kernel can create IPv6 sockets at all; without them the test is skipped,
  // not failed.
  int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (probe < 0) GTEST_SKIP() << "no IPv6 here";
  ::close(probe);
  TempDir dir;
  write_info_files(dir);
  dir.write("Quit.USR", "Bye\n");
  dir.write("who.USR", "at $w $W\n");
  FingerServer server(TAPPERD_BIN, {"-l", dir.path("query.log")}, dir.path());
  ASSERT_TRUE(server.start()) << server.err();
  QueryOptions v6;
  v6.family = Family::v6;
  EXPECT_EQ("at ::1 " + loopback_host_name(Family::v6) + "\n",
            finger_query(server.port(), "who\r\n", v6));
  EXPECT_EQ("at 127.0.0.1 " + loopback_host_name(Family::v4) + "\n",
            finger_query(server.port(), "who\r\n"));
  // Has to be the last query, because it stops the server; the log is read only after the exit.
  EXPECT_EQ("Bye\n", finger_query(server.port(), "Quit\r\n", v6));
  EXPECT_EQ(0, server.wait_exit(10));
  std::string log = dir.read("query.log");
  EXPECT_NE(std::string::npos, log.find(" " + loopback_host_name(Family::v6) + " (::1) who\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find(" " + loopback_host_name(Family::v4) + " (127.0.0.1) who\n"))
      << log;
  EXPECT_EQ("", forged_log_line(log));
}

}  // namespace
