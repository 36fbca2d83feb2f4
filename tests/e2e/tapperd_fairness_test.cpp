// tapperd against callers who try to hold the others up: non-readers of a large
// reply, a burst from many addresses, queries that come while a reply is long,
// commands that leave processes behind, a query log that is no file, few descriptors,
// a burst past the kernel's queue. In each case a real caller's whole answer must come
// within a second, and no query that came is lost. Each case prints the real caller's
// wait; ORVEX_TAPPERD_UNDER_TEST names another tapperd to measure (an earlier build).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

std::string tapperd_under_test() {
  return server_under_test("ORVEX_TAPPERD_UNDER_TEST", TAPPERD_BIN);
}

double seconds_since(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// Room on the test's side for the larger floods.
void raise_descriptor_limit() {
  rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 8192 && r.rlim_max > r.rlim_cur) {
    r.rlim_cur = r.rlim_max < 8192 ? r.rlim_max : 8192;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

// True while some process runs with `marker` in its command line.
bool process_with(const std::string& marker) {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // A process that ends meanwhile reads as empty (read_file takes the read's error).
    std::string cmd = read_file(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(marker) != std::string::npos) found = true;
  }
  ::closedir(d);
  return found;
}

class Fairness : public testing::Test {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    write_info_files(dir_);  // big.USR: a command's 8 MiB
  }
  void TearDown() override {
    for (int fd : held_)
      if (fd >= 0) ::close(fd);
  }
  bool start(std::vector<std::string> args = {}, int max_files = 0) {
    server_ = std::make_unique<FingerServer>(tapperd_under_test(), args, dir_.path());
    if (max_files) server_->limit_files(max_files);
    return server_->start();
  }
  // The real caller: its whole reply and how long it waited for it.
  std::string ask(const std::string& query, double* waited, int timeout = 70) {
    QueryOptions o;
    o.timeout_seconds = timeout;
    auto t = steady_clock::now();
    std::string reply = finger_query(server_->port(), query, o);
    *waited = seconds_since(t);
    return reply;
  }
  void report(double waited) {
    std::cout << "[ wait     ] " << testing::UnitTest::GetInstance()->current_test_info()->name()
              << ": a real caller waited " << waited << " s\n";
  }
  int hold(int fd) {
    held_.push_back(fd);
    return fd;
  }

  TempDir dir_;
  std::unique_ptr<FingerServer> server_;
  std::vector<int> held_;  // the hostile callers' connections, closed at the end
};

// Callers that ask for a reply far larger than the kernel's buffers (8 MiB: loopback's
// buffers take a megabyte) and read none of it hold no one up: no serving turn waits
// out their 30 s of sending.
TEST_F(Fairness, NonReadersOfALargeReplyHoldNobody) {
  ASSERT_TRUE(start());
  for (int i = 0; i < 5; ++i) {
    int fd = hold(connect_loopback(server_->port(), Family::v4, 4096));
    send_bytes(fd, "big\r\n");
  }
  std::this_thread::sleep_for(milliseconds(200));
  double waited = 0;
  EXPECT_EQ(kBobReply, ask("bob\r\n", &waited));
  report(waited);
  EXPECT_LT(waited, 1.0);
}

// A burst of 640 connections from 40 addresses fills the room: it makes room from its
// own connections, never by closing a real caller whose query is still on its way.
TEST_F(Fairness, BurstFromFortyAddressesSparesTheLightCaller) {
  ASSERT_TRUE(start());
  int real = connect_loopback_from(server_->port(), "127.0.0.77");
  ASSERT_GE(real, 0);
  std::vector<std::vector<int>> burst(40);
  std::vector<std::thread> threads;
  for (int a = 0; a < 40; ++a)
    threads.emplace_back([&, a] {
      const std::string from = "127.0.1." + std::to_string(a + 1);
      for (int k = 0; k < 16; ++k)
        burst[a].push_back(connect_loopback_from(server_->port(), from.c_str()));
    });
  for (auto& t : threads) t.join();
  for (auto& fds : burst)
    for (int fd : fds) hold(fd);
  std::this_thread::sleep_for(milliseconds(300));  // the burst is in the room
  auto t = steady_clock::now();
  send_bytes(real, "bob\r\n");
  std::string reply = read_reply(real, 70);
  ::close(real);
  double waited = seconds_since(t);
  report(waited);
  EXPECT_EQ(kBobReply, reply);
  EXPECT_LT(waited, 1.0);
}

// A hundred callers send their queries while another caller's reply goes out slowly:
// every one of them is answered at once, none left past its 30 s as a silent caller.
TEST_F(Fairness, QueriesThatComeDuringALongReplyAreAllAnswered) {
  ASSERT_TRUE(start());
  std::vector<int> callers;  // from 100 addresses: one source's cap is 16
  for (int i = 0; i < 100; ++i)
    callers.push_back(
        hold(connect_loopback_from(server_->port(), ("127.0.3." + std::to_string(i + 1)).c_str())));
  std::this_thread::sleep_for(milliseconds(200));
  int slow = hold(connect_loopback(server_->port(), Family::v4, 4096));
  send_bytes(slow, "big\r\n");
  std::this_thread::sleep_for(milliseconds(200));
  auto t = steady_clock::now();
  for (int fd : callers) send_bytes(fd, "bob\r\n");
  int answered = 0;
  double last = 0;
  for (int fd : callers) {
    if (read_reply(fd, 70) == kBobReply) ++answered;
    last = seconds_since(t);
  }
  report(last);
  EXPECT_EQ(100, answered);
  EXPECT_LT(last, 1.0);
}

// A command that leaves a job behind ends its part of the reply when its shell ends:
// the reply is whole at once, the job is gone, and the next caller is answered.
TEST_F(Fairness, CommandThatLeavesAJobBehindHoldsNobody) {
  // Markers of this run alone: the processes of an earlier build's run may still be there.
  const std::string job = "sleep 1515." + std::to_string(::getpid()) + "1";
  const std::string daemon = "sleep 1515." + std::to_string(::getpid()) + "2";
  dir_.write("late.USR", "~Xecho early; (" + job + "; echo late) &\nafter\n");
  dir_.write("daemon.USR", "~Xsetsid " + daemon + " & echo started\n");
  ASSERT_TRUE(start());
  double waited = 0;
  EXPECT_EQ("early\nafter\n", ask("late\r\n", &waited, 70));
  double waited2 = 0;
  EXPECT_EQ("started\n", ask("daemon\r\n", &waited2, 70));
  double waited3 = 0;
  EXPECT_EQ(kBobReply, ask("bob\r\n", &waited3));
  report(waited + waited2 + waited3);
  EXPECT_LT(waited + waited2 + waited3, 1.0);
  auto deadline = steady_clock::now() + seconds(2);
  while ((process_with(job) || process_with(daemon)) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(process_with(job)) << "the background job outlived its reply";
  EXPECT_FALSE(process_with(daemon)) << "the daemon outlived its reply";
}

// A query log replaced by a FIFO holds no query, is reported once, and a stop still
// ends the server at once.
TEST_F(Fairness, QueryLogThatIsAFifoHoldsNobody) {
  ASSERT_TRUE(start({"-l", dir_.path("q.log")}));
  ::unlink(dir_.path("q.log").c_str());
  dir_.fifo("q.log");
  double waited = 0, all = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kBobReply, ask("bob\r\n", &waited, 10));
    all += waited;
  }
  report(all);
  EXPECT_LT(all, 1.0);
  const std::string warning = "Warning: Cannot write to log file!\n";
  std::string err = server_->err();
  EXPECT_NE(std::string::npos, err.find(warning)) << err;
  EXPECT_EQ(err.find(warning), err.rfind(warning)) << "reported more than once: " << err;
  ::kill(server_->pid(), SIGTERM);
  EXPECT_EQ(0, server_->wait_exit(3));
}

// Outside bytes that would steer the sysop's terminal reach the log escaped.
TEST_F(Fairness, QueryLogEscapesC1AndBidirectionalControls) {
  ASSERT_TRUE(start({"-l", dir_.path("q.log")}));
  double waited = 0;
  ask("a\x9b"
      "31m\r\n",
      &waited);
  ask("b\xc2\x9b"
      "2J\r\n",
      &waited);
  ask("evil\xe2\x80\xae"
      "txt\r\n",
      &waited);
  const std::string log = dir_.read("q.log");
  EXPECT_NE(std::string::npos, log.find(") a\\x9b31m\n")) << log;
  EXPECT_NE(std::string::npos, log.find(") b\\xc2\\x9b2J\n")) << log;
  EXPECT_NE(std::string::npos, log.find(") evil\\xe2\\x80\\xaetxt\n")) << log;
}

// At the lowest descriptor limit tapperd starts with, silent callers cannot take the
// descriptors a real caller needs for its file and its command.
TEST_F(Fairness, LowDescriptorLimitsLeaveARealCallerItsFile) {
  dir_.write("cmd.USR", "~Xecho out\n");
  ASSERT_TRUE(start({"-l", dir_.path("q.log")}, 143)) << server_->err();
  for (int i = 0; i < 100; ++i)  // from 100 addresses: past any one source's cap
    hold(connect_loopback_from(server_->port(), ("127.0.4." + std::to_string(i + 1)).c_str()));
  std::this_thread::sleep_for(milliseconds(300));
  double waited = 0, waited2 = 0;
  EXPECT_EQ(kBobReply, ask("bob\r\n", &waited, 10));
  EXPECT_EQ("out\n", ask("cmd\r\n", &waited2, 10));
  report(waited + waited2);
  EXPECT_LT(waited + waited2, 1.0);
  EXPECT_TRUE(server_->running()) << server_->err();
  EXPECT_EQ("", server_->err());
}

// A burst of 640 connections is taken in at once, so the kernel's queue does not
// overflow and a caller who comes then is not left to send its SYN again a second
// later. A machine busy with other work may starve the server for longer than the
// queue of 128 lasts, whatever the server does: the best of three bursts counts (a
// server that takes one connection per turn misses all three).
TEST_F(Fairness, BurstIsTakenInBeforeTheQueueOverflows) {
  ASSERT_TRUE(start());
  double best = 1e9;
  for (int attempt = 0; attempt < 3 && best >= 1.0; ++attempt) {
    std::vector<std::vector<int>> burst(40);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int a = 0; a < 40; ++a)
      threads.emplace_back([&, a] {
        while (!go) std::this_thread::yield();
        const std::string from =
            "127.0." + std::to_string(10 + attempt) + "." + std::to_string(a + 1);
        for (int k = 0; k < 16; ++k)
          burst[a].push_back(connect_loopback_from(server_->port(), from.c_str()));
      });
    go = true;
    std::this_thread::sleep_for(milliseconds(5));  // in the middle of the burst
    double waited = 0;
    std::string reply = ask("bob\r\n", &waited, 10);
    for (auto& t : threads) t.join();
    for (auto& fds : burst)
      for (int fd : fds) ::close(fd);
    EXPECT_EQ(kBobReply, reply);
    if (waited < best) best = waited;
  }
  report(best);
  EXPECT_LT(best, 1.0);
}

}  // namespace
