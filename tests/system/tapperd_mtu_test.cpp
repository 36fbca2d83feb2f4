// The finger servers on a loopback with the internet's 1500-byte MTU (a private
// network namespace), where the kernel's buffers fill as they do across a real
// network: callers that ask for a large reply (ANSI art, a long listing, a command
// that prints a lot) and read none of it must hold no one up, and must cut no command
// short. (A reply of a few hundred KiB still fits the buffers of a caller and the
// server there; the machine's own loopback, with its 64 KiB MTU, takes a megabyte and
// more.) Each case prints the real caller's wait, or how long the command took to its
// end. ORVEX_TAPPERD_UNDER_TEST and ORVEX_TAPPERDI_UNDER_TEST name other servers to
// measure (an earlier build).
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fingerclient.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

double seconds_since(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

void report(const char* what, double s) {
  std::printf("[ wait     ] %s: %s %.3f s\n",
              testing::UnitTest::GetInstance()->current_test_info()->name(), what, s);
}

// The board's own reply, as the shipped System.USR ends: with the date.
const char kSystem[] = "The board\n~Xdate -u '+Board clock: %Y'\n";

// tapperd on port 79 of a namespace of its own, whose loopback has a 1500-byte MTU,
// serving the directory of the test.
class TapperdAt1500Bytes : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why_not = why_no_1500_byte_loopback();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    std::string plan;
    while (plan.size() < 1024 * 1024) plan += "A plan long enough to fill the kernel's buffers.\n";
    dir_.write("plan.USR", plan);
    dir_.write("bob.USR", "Login: bob\n");
    dir_.write("System.USR", kSystem);
    ChildOptions o =
        at_1500_bytes(dir_.path(), server_under_test("ORVEX_TAPPERD_UNDER_TEST", TAPPERD_BIN), 79);
    o.descriptors[2] = Descriptor::file(dir_.path("tapperd.err"));
    tapperd_ = std::make_unique<Child>(o);
    const came_up up = wait_listening_at_1500(*tapperd_, 79);
    if (up == came_up::no_loopback) GTEST_SKIP() << "no loopback in a new namespace";
    ASSERT_EQ(came_up::listening, up) << dir_.read("tapperd.err");
  }
  void TearDown() override {
    if (tapperd_) tapperd_->stop(SIGTERM);
  }
  // Runs `body` in tapperd's namespace; fails the test when it cannot be joined.
  void inside(const std::function<void()>& body) {
    ASSERT_TRUE(in_network_namespace(tapperd_->pid(), body))
        << "cannot join tapperd's network namespace";
  }
  // Waits up to `within` seconds for `name` to appear in the directory; the seconds
  // it took, or -1.
  double appears(const std::string& name, int within, steady_clock::time_point since) {
    for (auto deadline = since + seconds(within); steady_clock::now() < deadline;) {
      if (dir_.exists(name)) return seconds_since(since);
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }

  // The real caller, from 127.0.0.10 (in the namespace): its whole reply to `query`,
  // and how long it waited for it.
  static std::string ask(const std::string& query, double* waited) {
    auto t0 = steady_clock::now();
    int fd = connect_from("127.0.0.10", "127.0.0.1", 79);
    send_bytes(fd, query);
    std::string reply = read_reply(fd, 70);
    *waited = seconds_since(t0);
    ::close(fd);
    return reply;
  }

  TempDir dir_;
  std::unique_ptr<Child> tapperd_;
};

TEST_F(TapperdAt1500Bytes, NonReadersOfALargeReplyHoldNobody) {
  std::string reply;
  double waited = -1;
  inside([&] {
    std::vector<int> stalled;  // five callers that ask for the plan and never read it
    for (int i = 0; i < 5; ++i) {
      int fd = connect_from("127.0.0." + std::to_string(2 + i), "127.0.0.1", 79);
      if (fd >= 0) send_bytes(fd, "plan\r\n");
      stalled.push_back(fd);
    }
    std::this_thread::sleep_for(milliseconds(200));
    reply = ask("bob\r\n", &waited);
    for (int s : stalled)
      if (s >= 0) ::close(s);
  });
  report("a real caller waited", waited);
  EXPECT_EQ("Login: bob\n", reply);
  EXPECT_LT(waited, 1.0);
}

// Sixteen callers from one address ask for a command's output and read none of it
// (or read an endless one); a plain "finger @board" from another address, whose reply
// ends with a command of its own, is answered at once.
struct CommandHog {
  const char* name;
  const char* command;  // what the sixteen ask for
  bool reads;           // they read what comes (else nothing, with a 4 KiB window)
};
void PrintTo(const CommandHog& c, std::ostream* os) { *os << c.name; }
const CommandHog kHogs[] = {
    {"NonReadersOf128KiB", "head -c 131072 /dev/zero", false},
    {"NonReadersOf256KiB", "head -c 262144 /dev/zero", false},
    {"NonReadersOf1MiB", "head -c 1048576 /dev/zero", false},
    {"ReadersOfAnEndlessCommand", "yes", true},
};

class CommandHogs : public TapperdAt1500Bytes, public testing::WithParamInterface<CommandHog> {};

TEST_P(CommandHogs, BoardIsAnsweredAtOnce) {
  const CommandHog& c = GetParam();
  dir_.write("hog.USR", std::string("~X") + c.command + "\n");
  std::string reply;
  double waited = -1;
  inside([&] {
    std::vector<int> hogs;
    std::vector<std::thread> readers;
    for (int i = 0; i < 16; ++i) {
      int fd = connect_loopback_from(79, "127.0.0.2", c.reads ? 0 : 4096);
      if (fd >= 0) send_bytes(fd, "hog\r\n");
      hogs.push_back(fd);
      if (c.reads && fd >= 0)
        readers.emplace_back([fd] {  // reads and drops what comes, till the end
          char buf[65536];
          while (::recv(fd, buf, sizeof buf, 0) > 0) {
          }
        });
    }
    std::this_thread::sleep_for(milliseconds(300));
    reply = ask("\r\n", &waited);  // finger @board
    for (int s : hogs)
      if (s >= 0) ::shutdown(s, SHUT_RDWR);  // the readers' reads end
    for (auto& t : readers) t.join();
    for (int s : hogs)
      if (s >= 0) ::close(s);
  });
  report("finger @board waited", waited);
  EXPECT_EQ("The board\nBoard clock: " + reply.substr(23, 4) + "\n", reply);
  EXPECT_LT(waited, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Callers, CommandHogs, testing::ValuesIn(kHogs),
                         [](const auto& info) { return std::string(info.param.name); });

// A command that prints 16 MB and then writes a file, for a caller with a 4 KiB window
// that reads nothing: the command runs to its end, and the file appears.
const char kHuge[] = "~Xhead -c 16000000 /dev/zero; echo ended >ended.txt\n";

TEST_F(TapperdAt1500Bytes, NonReaderCutsNoCommandShort) {
  dir_.write("huge.USR", kHuge);
  int fd = -1;
  auto t0 = steady_clock::now();
  inside([&] {
    fd = connect_loopback_from(79, "127.0.0.2", 4096);
    send_bytes(fd, "huge\r\n");
  });
  double took = appears("ended.txt", 70, t0);
  report("the command came to its end after", took);
  EXPECT_GE(took, 0) << "ended.txt never appeared: the command was cut short";
  EXPECT_EQ("ended\n", dir_.read("ended.txt"));
  ::close(fd);
}

TEST_F(TapperdAt1500Bytes, TapperdiNonReaderCutsNoCommandShort) {
  dir_.write("huge.USR", kHuge);
  std::unique_ptr<InheritedConnection> conn;  // its 4 KiB window on the namespace's loopback
  auto t0 = steady_clock::now();
  inside([&] {
    conn = std::make_unique<InheritedConnection>(
        server_under_test("ORVEX_TAPPERDI_UNDER_TEST", TAPPERDI_BIN), std::vector<std::string>{},
        dir_.path());
  });
  ASSERT_TRUE(conn && conn->started());
  send_bytes(conn->caller(), "huge\r\n");
  // tapperdi waits its 30 s of sending on the caller, then runs the command out.
  ASSERT_TRUE(conn->wait_exit(75));
  report("tapperdi ended after", seconds_since(t0));
  EXPECT_EQ("ended\n", dir_.read("ended.txt")) << "the command was cut short";
  EXPECT_EQ(0, conn->status());
  EXPECT_NE(std::string::npos, conn->err().find("Send()")) << conn->err();
}

}  // namespace
