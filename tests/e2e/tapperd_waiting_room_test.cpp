// tapperd against callers that hold connections open: silent ones, tricklers, slow
// readers, floods past the waiting room's caps, on IPv4 and IPv6. While they are
// still there, a normal query must be answered at once (well inside the 30-second
// limits), and the descriptors the flood cost must all come back.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The connections of one attack, held open until the attack is over.
class Attack {
 public:
  ~Attack() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (int fd : fds_) ::close(fd);
  }
  // `n` connections over IPv4 (or IPv6), each sending `bytes` (maybe nothing).
  void open(int port, int n, const std::string& bytes = "", Family family = Family::v4) {
    for (int i = 0; i < n; ++i) {
      int fd = connect_loopback(port, family);
      if (fd < 0) continue;
      if (!bytes.empty()) send_bytes(fd, bytes);
      fds_.push_back(fd);
    }
  }
  // A caller with a small window that asks for `query` and then reads one byte a second.
  void slow_reader(int port, const std::string& query) {
    int fd = connect_loopback(port, Family::v4, 4096);
    send_bytes(fd, query);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      char c;
      while (!stop_) {
        if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) return;
        std::this_thread::sleep_for(seconds(1));
      }
    });
  }

 private:
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

int open_descriptors(pid_t pid) {
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (::readdir(d)) ++n;
  ::closedir(d);
  return n - 2;  // "." and ".."
}

// Room for the client side of the larger floods.
void raise_descriptor_limit() {
  rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 4096 && r.rlim_max > r.rlim_cur) {
    r.rlim_cur = r.rlim_max < 4096 ? r.rlim_max : 4096;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

struct HoldingCaller {
  const char* name;
  void (*play)(Attack& a, int port);
  int answer_within_seconds;  // the normal query's whole reply, while the attack holds
};

void PrintTo(const HoldingCaller& c, std::ostream* os) { *os << c.name; }

const HoldingCaller kHolding[] = {
    {"OneSilentConnection", [](Attack& a, int port) { a.open(port, 1); }, 3},
    {"TwentySilentConnections", [](Attack& a, int port) { a.open(port, 20); }, 3},
    {"FiveHundredSilentConnections", [](Attack& a, int port) { a.open(port, 500); }, 5},
    {"TwelveHundredSilentConnectionsPastEveryCap", [](Attack& a, int port) { a.open(port, 1200); },
     5},
    // A caller that sends one byte and the next only 20 s later.
    {"Trickler", [](Attack& a, int port) { a.open(port, 1, "b"); }, 3},
    {"TwentyTricklers", [](Attack& a, int port) { a.open(port, 20, "bo"); }, 3},
    // Replies that fit the socket buffers never hold the turn, read or not.
    {"FiveCallersThatNeverRead", [](Attack& a, int port) { a.open(port, 5, "bob\r\n"); }, 3},
    {"FiveSlowReaders",
     [](Attack& a, int port) {
       for (int i = 0; i < 5; ++i) a.slow_reader(port, "bob\r\n");
     },
     3},
    {"TwentySilentOverIPv6", [](Attack& a, int port) { a.open(port, 20, "", Family::v6); }, 3},
    // A reply far larger than the buffers, read at 1 byte a second, goes out beside
    // the others' (its own 30 s of sending are the waiting room's in-process case).
    {"ReaderOfALargeReplyAtOneBytePerSecond",
     [](Attack& a, int port) { a.slow_reader(port, "big\r\n"); }, 3},
};

class TapperdHolding : public testing::TestWithParam<HoldingCaller> {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    ASSERT_TRUE(server_.started()) << server_->err();
  }
  TempDir dir_;
  LoggingTapperd server_{dir_};
};

TEST_P(TapperdHolding, NormalQueryIsAnsweredWhileTheAttackHolds) {
  const HoldingCaller& c = GetParam();
  if (std::string(c.name).find("IPv6") != std::string::npos && !have_ipv6_loopback())
    GTEST_SKIP() << "no IPv6 here";
  int before = open_descriptors(server_->pid());
  {
    Attack attack;
    c.play(attack, server_->port());
    std::this_thread::sleep_for(milliseconds(200));  // the server has taken them all in
    QueryOptions o;
    o.timeout_seconds = c.answer_within_seconds + 5;
    auto start = steady_clock::now();
    EXPECT_EQ(kBobReply, finger_query(server_->port(), "bob\r\n", o));
    EXPECT_LT(steady_clock::now() - start, seconds(c.answer_within_seconds));
    EXPECT_TRUE(server_->running()) << server_->err();
  }
  // The attack is over: every descriptor it cost the server comes back.
  auto deadline = steady_clock::now() + seconds(20);
  while (open_descriptors(server_->pid()) != before && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(before, open_descriptors(server_->pid()));
  EXPECT_EQ("", forged_log_line(dir_.read("query.log")));
}

INSTANTIATE_TEST_SUITE_P(Callers, TapperdHolding, testing::ValuesIn(kHolding),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
