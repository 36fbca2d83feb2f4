// tapperd serving commands that kill what runs them (their keeper), on a loopback with
// the internet's 1500-byte MTU (a private network namespace): the reply ends, and
// nothing of the command runs after the reply's end, nor after tapperd's end. What a
// command runs is found by a marker in the environment that tapperd hands down to it.
// tapperdi, on one connection as inetd hands it over, the same at its end.
// ORVEX_TAPPERD_UNDER_TEST and ORVEX_TAPPERDI_UNDER_TEST name another tapperd and
// tapperdi to test (an earlier build).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/fingerclient.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

// The processes holding `marker` but `but` (tapperd, or the test itself), each as its
// command line, once none is left or `within_ms` has passed; "" for none. Those left
// are then killed: what an earlier build leaves runs on no further.
std::string left_after(const std::string& marker, pid_t but, int within_ms) {
  auto commands = [&] {
    std::vector<pid_t> found;
    for (pid_t p : processes_with_environment(marker))
      if (p != but) found.push_back(p);
    return found;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
  while (!commands().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string left;
  for (pid_t p : commands()) {
    std::string line = read_file("/proc/" + std::to_string(p) + "/cmdline");
    for (char& c : line)
      if (c == '\0') c = ' ';
    left += "[" + line + "]";
  }
  for (pid_t p : commands()) ::kill(p, SIGKILL);
  return left;
}

class TapperdStrays : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why_not = why_no_1500_byte_loopback();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    // Kills its keeper, and runs on below it.
    dir_.write("kill.USR", "~Xecho k; kill -KILL $PPID; sleep 600\nafter\n");
    // Kills its keeper once tapperd, as it ends, asks it to end.
    dir_.write("grace.USR", "~Xtrap 'kill -KILL $PPID; sleep 600' TERM; echo k; sleep 600\n");
    ChildOptions o =
        at_1500_bytes(dir_.path(), server_under_test("ORVEX_TAPPERD_UNDER_TEST", TAPPERD_BIN), 79);
    o.setenv = {marker_};
    o.descriptors[2] = Descriptor::file(dir_.path("tapperd.err"));
    tapperd_.emplace(o);
    const came_up up = wait_listening_at_1500(*tapperd_, 79);
    if (up == came_up::no_loopback) GTEST_SKIP() << "no loopback in a new namespace";
    ASSERT_EQ(came_up::listening, up) << dir_.read("tapperd.err");
  }
  void TearDown() override { left_after(0); }  // after a failure too, nothing runs on
  std::string left_after(int within_ms) const {
    return ::left_after(marker_, tapperd_ ? tapperd_->pid() : 0, within_ms);
  }

  TempDir dir_;
  const std::string marker_ = "ORVEX_STRAYS_TEST_MARK=" + std::to_string(::getpid());
  std::optional<Child> tapperd_;
};

TEST_F(TapperdStrays, NothingOfACommandThatKillsItsKeeperRunsOn) {
  std::string reply;
  ASSERT_TRUE(in_network_namespace(tapperd_->pid(), [&] {
    int fd = connect_from("127.0.0.2", "127.0.0.1", 79);
    send_bytes(fd, "kill\r\n");
    reply = read_reply(fd, 30);
    ::close(fd);
  })) << "cannot join tapperd's network namespace";
  EXPECT_EQ("k\nafter\n", reply);
  const std::string after_reply = left_after(1000);
  std::printf("[ left     ] after the reply's end: %s\n",
              after_reply.empty() ? "nothing" : after_reply.c_str());
  EXPECT_EQ("", after_reply);

  // A command still running as tapperd ends, which kills its keeper then.
  int held = -1;
  ASSERT_TRUE(in_network_namespace(tapperd_->pid(), [&] {
    held = connect_from("127.0.0.3", "127.0.0.1", 79);
    send_bytes(held, "grace\r\n");
  }));
  char k[2];
  ASSERT_EQ(2, ::recv(held, k, 2, MSG_WAITALL));
  tapperd_->stop(SIGTERM, 10);
  EXPECT_EQ(0, tapperd_->status());
  ::close(held);
  const std::string after_end = left_after(1000);
  std::printf("[ left     ] after tapperd's end: %s\n",
              after_end.empty() ? "nothing" : after_end.c_str());
  EXPECT_EQ("", after_end);
}

// What comes up after the shell is ended (a daemon in a session of its own) is ended
// by tapperdi's end.
TEST(TapperdiStrays, NothingOfACommandThatKillsItsKeeperRunsOn) {
  TempDir dir;
  dir.write("kill.USR", "~Xecho k; setsid sleep 600 & kill -KILL $PPID; sleep 600\nafter\n");
  const std::string marker = "ORVEX_STRAYS_TEST_MARK=" + std::to_string(::getpid()) + ".inetd";
  ::putenv(const_cast<char*>(marker.c_str()));  // handed down through tapperdi to the command
  InetdOptions o;
  o.cwd = dir.path();
  InetdResult r = inetd_exchange(server_under_test("ORVEX_TAPPERDI_UNDER_TEST", TAPPERDI_BIN), {},
                                 "kill\r\n", o);
  ::unsetenv("ORVEX_STRAYS_TEST_MARK");
  EXPECT_EQ("k\nafter\n", r.reply);
  EXPECT_EQ(0, r.status);
  const std::string left = left_after(marker, ::getpid(), 1000);
  std::printf("[ left     ] after tapperdi's end: %s\n", left.empty() ? "nothing" : left.c_str());
  EXPECT_EQ("", left);
}

}  // namespace
