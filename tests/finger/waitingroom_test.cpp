// tapperd's waiting room in process: a listening socket on loopback, callers the test
// plays from addresses of 127.0.0.0/8, and the room turned by the test, one turn at a
// time, with limits of a few hundred milliseconds instead of 30 and 60 seconds. Each
// case says who is answered, with what, and in what order.
#include "tapperd/waitingroom.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/options.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string kBob = "Bob's plan\n";

std::string big_file() {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "a line of a long plan that nobody reads to its end\n";
  return big;  // about 1 MB: far more than the sockets' buffers take
}

// One caller: its connection and what it has received.
struct Caller {
  int fd = -1;
  bool reads = true;   // takes what comes; false: never reads
  std::string got;     // what it received
  bool ended = false;  // the server closed (or reset) the connection
  int ended_as = 0;    // the order in which callers' connections ended: 1, 2, ...
};

// Reverse lookups played by the test: each address answers after its delay with its
// name, or never.
class FakeLookups : public name_lookups {
 public:
  struct answer {
    int delay_ms;      // -1: never
    std::string name;  // "" for no name
  };
  FakeLookups() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~FakeLookups() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  void set(const std::string& address, answer a) { answers_[address] = std::move(a); }
  void begin(int slot, const net_address& a) override {
    char text[kAddressTextSize];
    address_text(a, text, sizeof text);
    auto it = answers_.find(text);
    answer an = it == answers_.end() ? answer{0, ""} : it->second;
    std::lock_guard<std::mutex> hold(lock_);
    request& r = requests_[slot];
    r = request{};
    r.live = true;
    r.result = an.name;
    r.never = an.delay_ms < 0;
    r.due = steady_clock::now() + milliseconds(an.delay_ms < 0 ? 0 : an.delay_ms);
    wake_.notify_all();
  }
  void forget(int slot) override {
    std::lock_guard<std::mutex> hold(lock_);
    requests_[slot].live = false;
  }
  bool take(int slot, bool* found, std::string* name) override {
    std::lock_guard<std::mutex> hold(lock_);
    const request& r = requests_[slot];
    if (!r.live || !r.answered) return false;
    *found = !r.result.empty();
    if (*found) *name = r.result;
    return true;
  }
  int ready_fd() const override { return pipe_[0]; }
  void drain() override {
    char buf[64];
    while (::read(pipe_[0], buf, sizeof buf) > 0) {
    }
  }

 private:
  struct request {
    bool live = false, never = false, answered = false;
    std::string result;
    steady_clock::time_point due;
  };
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!done_) {
      auto next = steady_clock::now() + milliseconds(50);
      for (auto& [slot, r] : requests_) {
        if (!r.live || r.never || r.answered) continue;
        if (r.due <= steady_clock::now()) {
          r.answered = true;
          if (::write(pipe_[1], "!", 1) < 0) {
          }
        } else if (r.due < next) {
          next = r.due;
        }
      }
      wake_.wait_until(hold, next);
    }
  }
  std::map<std::string, answer> answers_;
  std::map<int, request> requests_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  int pipe_[2];
  std::thread thread_;
};

class Room : public testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    clear_stop();
    dir_.write("bob.USR", kBob);
    dir_.write("unknown.usr", "who is $I?\n");
    dir_.write("System.USR", "the board\n");
    dir_.write("named.USR", "you are $W\n");
    dir_.write("big.USR", big_file());
    dir_.write("Quit.USR", "bye\n");
    dir_.enter();  // the information files and commands are taken from the current directory
    listening_ = listen_loopback(Family::v4, 1024);
    ASSERT_GE(listening_, 0);
    // Accepted sockets take the listening socket's buffer sizes: a small fixed send
    // buffer, as a caller across the internet leaves, so that a reply larger than the
    // buffers really waits for its caller (loopback would otherwise take a megabyte).
    const int sndbuf = 8192;
    ::setsockopt(listening_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    port_ = bound_port(listening_);
    limits_.query.caller_ms = 400;
    limits_.query.reply_ms = 3000;
    limits_.lookup_ms = 400;
    limits_.quit_grace_ms = 300;
    options_.logging = true;
    options_.log_file = log_.c_str();
  }
  void TearDown() override {
    room_.reset();  // closes the listening socket with everything else
    for (Caller& c : callers_)
      if (c.fd >= 0) ::close(c.fd);
    clear_stop();
  }

  void start(name_lookups* lookups = nullptr) {
    room_ = std::make_unique<waiting_room>(options_, listening_, limits_, lookups);
    ASSERT_TRUE(room_->open());
  }
  // A caller from `from` that sends `query` at once (nothing when empty).
  int call(const char* from, const std::string& query = "", int rcvbuf = 0) {
    Caller c;
    c.fd = connect_loopback_from(port_, from, rcvbuf);
    EXPECT_GE(c.fd, 0) << from;
    if (!query.empty()) send_bytes(c.fd, query);
    callers_.push_back(c);
    return static_cast<int>(callers_.size()) - 1;
  }
  // Reads what has come for every caller that reads.
  void collect() {
    for (Caller& c : callers_) {
      if (c.ended || !c.reads || c.fd < 0) continue;
      char buf[65536];
      for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          c.got.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          c.ended = true;
          c.ended_as = ++ended_;
        }
        break;
      }
    }
  }
  // Turns the room until `done` holds or `ms` have passed; the last turn's result.
  turn_result turn_until(const std::function<bool()>& done, int ms) {
    auto deadline = steady_clock::now() + milliseconds(ms);
    turn_result r;
    while (steady_clock::now() < deadline) {
      r = room_->turn(5);
      collect();
      if (r.outcome != turn_result::what::going_on || done()) break;
    }
    return r;
  }
  turn_result turn_for(int ms) {
    return turn_until([] { return false; }, ms);
  }
  // The turns of up to 50 ms each the room takes in `ms`: about ms / 50 when nothing
  // happens; far more when something wakes it again and again.
  int turns_in(int ms) {
    int turns = 0;
    for (auto until = steady_clock::now() + milliseconds(ms); steady_clock::now() < until; ++turns)
      room_->turn(50);
    return turns;
  }
  bool all_ended(std::initializer_list<int> who) {
    for (int i : who)
      if (!callers_[i].ended) return false;
    return true;
  }
  std::string log() const { return dir_.read("q.log"); }

  TempDir dir_;
  std::string log_ = dir_.path("q.log");
  server_options options_;
  room_limits limits_;
  int listening_ = -1, port_ = 0;
  std::unique_ptr<waiting_room> room_;
  std::vector<Caller> callers_;
  int ended_ = 0;
};

// ---- a table of callers: who is answered, with what, in what order

struct Play {
  int host;           // the caller's address: 127.0.0.<host>
  std::string query;  // sent at once; "" nothing
  int times = 1;      // so many callers alike, one after another
  bool reads = true;
  int rcvbuf = 0;
};
struct Crowd {
  const char* name;
  int capacity, per_source;   // the room's bounds; 0: the fixture's
  std::vector<Play> callers;  // connected one after another, in this order
  std::vector<int> evicted;   // closed with nothing at once, to make room
  // Callers answered, in the order their replies ended, each with its whole reply;
  // then those closed with nothing (in no particular order), and the connections the
  // room still holds once all of those have ended.
  std::vector<std::pair<int, std::string>> answered;
  std::vector<int> closed_with_nothing;
  int held_after = 0;
};
void PrintTo(const Crowd& c, std::ostream* os) { *os << c.name; }

// The last row: a real caller whose query is still on its way is not closed for a
// flood from a few addresses that fills the room; the flood's own connections make room.
// clang-format off
const Crowd kCrowds[] = {
  // name                                          cap per  callers (host, query, times)                                   evicted          answered (caller, reply)                                  closed with nothing      held
  {"SilentCallerHoldsNobody",                      0,  0,   {{2, ""}, {3, "bob\r\n"}},                                        {},              {{1, kBob}},                                              {0}},
  {"TricklerIsAnsweredWithWhatCameInItsTime",      0,  0,   {{2, "bo"}, {3, "bob\r\n"}},                                      {},              {{1, kBob}, {0, "who is bo?\n"}},                         {}},
  {"QueriesAreAnsweredAsTheyArrive",               0,  0,   {{2, "ghost"}, {3, "bob\r\n"}, {4, "\r\n"}},                        {},              {{1, kBob}, {2, "the board\n"}, {0, "who is ghost?\n"}},  {}},
  {"NonReaderOfALargeReplyHoldsNobody",            0,  0,   {{2, "big\r\n", 1, false, 4096}, {3, "bob\r\n"}, {4, "\r\n"}},       {},              {{1, kBob}, {2, "the board\n"}},                          {},                      1},
  {"EvictionAtCapacityTakesFromTheHeaviestSource", 6,  0,   {{9, "", 4}, {8, ""}, {7, ""}, {5, "bob\r\n"}},                     {0},             {{6, kBob}},                                              {1, 2, 3, 4, 5}},
  {"EvictionPerSourceTakesTheSourcesOwnOldest",    0,  2,   {{9, ""}, {9, ""}, {7, ""}, {9, "bob\r\n"}},                      {0},             {{3, kBob}},                                              {1, 2}},
  {"LightCallerSurvivesAFloodFromAFewAddresses",   8,  0,   {{20, "bo"}, {30, "", 4}, {31, "", 4}, {32, "", 4}},              {1, 5, 2, 6, 9}, {{0, "who is bo?\n"}},                                     {3, 4, 7, 8, 10, 11, 12}},
};
// clang-format on

class RoomCrowd : public Room, public testing::WithParamInterface<Crowd> {};

TEST_P(RoomCrowd, AnswersWhoShouldBeInOrder) {
  const Crowd& c = GetParam();
  if (c.capacity) limits_.capacity = c.capacity;
  if (c.per_source) limits_.per_source = c.per_source;
  start();
  for (const Play& p : c.callers)
    for (int k = 0; k < p.times; ++k) {
      int i = call(("127.0.0." + std::to_string(p.host)).c_str(), p.query, p.rcvbuf);
      callers_[i].reads = p.reads;
      room_->turn(0);  // taken in, one after another
    }
  turn_for(100);  // well inside the callers' limit
  for (int i : c.evicted) {
    EXPECT_TRUE(callers_[i].ended) << "caller " << i << " should have made room";
    EXPECT_EQ("", callers_[i].got) << "caller " << i;
  }
  std::vector<int> done;
  for (const auto& a : c.answered) done.push_back(a.first);
  for (int i : c.closed_with_nothing) done.push_back(i);
  turn_until(
      [&] {
        for (int i : done)
          if (!callers_[i].ended) return false;
        return true;
      },
      3000);
  int last = 0;
  for (const auto& [i, reply] : c.answered) {
    EXPECT_TRUE(callers_[i].ended) << "caller " << i;
    EXPECT_EQ(reply, callers_[i].got) << "caller " << i;
    EXPECT_GT(callers_[i].ended_as, last) << "caller " << i << " answered out of order";
    last = callers_[i].ended_as;
  }
  for (int i : c.closed_with_nothing) {
    EXPECT_TRUE(callers_[i].ended) << "caller " << i;
    EXPECT_EQ("", callers_[i].got) << "caller " << i;
  }
  EXPECT_EQ(c.held_after, room_->connections());
}

INSTANTIATE_TEST_SUITE_P(Callers, RoomCrowd, testing::ValuesIn(kCrowds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- cases with steps of their own

// The room is held (no turn) for longer than the callers' limit while more callers
// than one wait returns send their queries: every one of them is answered, none is
// taken for silent.
TEST_F(Room, NoCallerWhoseQueryCameIsDroppedAfterAHeldTurn) {
  limits_.per_source = 400;
  start();
  const int n = 300;  // more than one wait gives back
  for (int i = 0; i < n; ++i) call("127.0.0.1");
  turn_until([&] { return room_->connections() == n; }, 2000);
  ASSERT_EQ(n, room_->connections());
  for (Caller& c : callers_) send_bytes(c.fd, "bob\r\n");
  std::this_thread::sleep_for(milliseconds(limits_.query.caller_ms + 200));
  turn_until(
      [&] {
        for (const Caller& c : callers_)
          if (!c.ended) return false;
        return true;
      },
      5000);
  int answered = 0;
  for (const Caller& c : callers_) answered += c.got == kBob;
  EXPECT_EQ(n, answered);
}

// A caller that never reads a large reply is closed once its sends have waited the
// caller limit in all; meanwhile everyone else is answered.
TEST_F(Room, NonReaderIsClosedAfterItsSendTime) {
  start();
  int stuck = call("127.0.0.2", "big\r\n", 4096);
  callers_[stuck].reads = false;
  auto start_at = steady_clock::now();
  turn_for(50);
  for (int k = 0; k < 5; ++k) call("127.0.0.3", "bob\r\n");
  turn_until([&] { return room_->connections() == 0; }, 3000);
  EXPECT_EQ(0, room_->connections());
  // The room's clock counts whole milliseconds: a millisecond of slack.
  EXPECT_GE(steady_clock::now() - start_at, milliseconds(limits_.query.caller_ms - 1));
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(kBob, callers_[k].got);
}

// A stop in the middle of a reply and of a command closes everything at once, and the
// command is gone when turn() comes back.
TEST_F(Room, StopMidReplyClosesEverythingAndEndsTheCommand) {
  dir_.write("slow.USR", "before\n~Xecho $$ > pid; exec sleep 30\n");
  start();
  call("127.0.0.2", "slow\r\n");
  int stuck = call("127.0.0.3", "big\r\n", 4096);
  callers_[stuck].reads = false;
  turn_until([&] { return dir_.exists("pid") && !dir_.read("pid").empty(); }, 2000);
  const pid_t shell = std::stoi(dir_.read("pid"));
  request_stop();
  turn_result r = room_->turn(1000);
  EXPECT_EQ(turn_result::what::stopped, r.outcome);
  EXPECT_EQ(0, room_->connections());
  EXPECT_NE(0, ::kill(shell, 0)) << "the command outlived the stop";
  collect();
  EXPECT_EQ("before\n", callers_[0].got);
}

// A reverse zone that never answers holds no one but its own caller, and that one for
// the lookup limit only; a caller whose name comes at once is served at once with it.
TEST_F(Room, SlowLookupBesideAQuickOne) {
  FakeLookups lookups;
  lookups.set("127.0.0.2", {-1, ""});
  lookups.set("127.0.0.3", {0, "quick.example"});
  start(&lookups);
  int slow = call("127.0.0.2", "named\r\n");
  int quick = call("127.0.0.3", "named\r\n");
  turn_until([&] { return callers_[quick].ended; }, 200);
  EXPECT_EQ("you are quick.example\n", callers_[quick].got);
  EXPECT_FALSE(callers_[slow].ended);
  turn_until([&] { return callers_[slow].ended; }, 2000);
  EXPECT_EQ("you are -Unknown-\n", callers_[slow].got);
}

// A source at its cap whose queries have all come and wait only for their names: the
// oldest is answered at once without its name, and the newcomer is taken; no query
// that has come is dropped.
TEST_F(Room, QueryWaitingForItsNameIsAnsweredAtOnceToMakeRoom) {
  FakeLookups lookups;
  lookups.set("127.0.0.5", {-1, ""});
  limits_.per_source = 2;
  start(&lookups);
  int first = call("127.0.0.5", "named\r\n");
  call("127.0.0.5", "named\r\n");
  turn_for(30);
  EXPECT_FALSE(callers_[first].ended);  // waiting for its name
  int third = call("127.0.0.5", "named\r\n");
  turn_until([&] { return callers_[first].ended; }, 100);
  EXPECT_EQ("you are -Unknown-\n", callers_[first].got);
  turn_until([&] { return callers_[third].ended; }, 2000);
  EXPECT_EQ("you are -Unknown-\n", callers_[third].got);
}

// With one command at a time, a second reply with a command waits its turn for it, and
// a reply without one never waits behind either.
TEST_F(Room, ReplyWithoutACommandNeverWaitsBehindOne) {
  dir_.write("slow.USR", "~Xsleep 0.4; echo done\n");
  limits_.commands = 1;
  start();
  int a = call("127.0.0.2", "slow\r\n");
  int b = call("127.0.0.3", "slow\r\n");
  turn_for(30);
  int c = call("127.0.0.4", "bob\r\n");
  turn_until([&] { return callers_[c].ended; }, 300);
  EXPECT_EQ(kBob, callers_[c].got);
  EXPECT_FALSE(callers_[a].ended);
  turn_until([&] { return all_ended({a, b}); }, 3000);
  EXPECT_EQ("done\n", callers_[a].got);
  EXPECT_EQ("done\n", callers_[b].got);
  EXPECT_LT(callers_[a].ended_as, callers_[b].ended_as);
}

// The places for commands are shared by address: one address runs at most 2 at once,
// however many of its replies wait and however long its commands run, and a free
// place goes to the address that runs the fewest.
TEST_F(Room, PlacesForCommandsAreSharedByAddress) {
  dir_.write("a.USR", "~Xecho a+ >> runs; exec sleep 30\n");  // longer than the test
  dir_.write("b.USR", "~Xecho b+ >> runs; sleep 0.3; echo b- >> runs\n");
  dir_.write("c.USR", "~Xecho c+ >> runs\n");
  limits_.commands = 3;
  start();
  for (int k = 0; k < 4; ++k) call("127.0.0.2", "a\r\n");
  int b = call("127.0.0.3", "b\r\n");
  int c = call("127.0.0.4", "c\r\n");
  auto count = [&](const std::string& what) {
    const std::string runs = dir_.read("runs");
    std::size_t n = 0;
    for (std::size_t at = runs.find(what); at != std::string::npos; at = runs.find(what, at + 1))
      ++n;
    return n;
  };
  turn_until([&] { return all_ended({b, c}); }, 1000);
  EXPECT_TRUE(all_ended({b, c})) << "a's four replies held the places: " << dir_.read("runs");
  EXPECT_EQ(2u, count("a+")) << dir_.read("runs");
  // c had the place b left, before a's third reply: its source ran none.
  EXPECT_EQ("b-\nc+\n", dir_.read("runs").substr(dir_.read("runs").find("b-")));
}

// Sixteen callers from one address ask for a command that prints far more than they
// take and read none of it; a caller from another address asking for the board (its
// ~Xdate) is answered at once: the sixteen hold two places at a time, and each of
// their commands runs to its end, its output kept or dropped past the spool's bound.
TEST_F(Room, SixteenNonReadersFromOneAddressHoldNoOtherCaller) {
  dir_.write("large.USR", "~Xhead -c 1048576 /dev/zero\n");
  dir_.write("board.USR", "the board\n~Xdate +%Y\n");
  limits_.query.caller_ms = 5000;  // the non-readers stay while the board is asked for
  limits_.query.reply_ms = 10000;
  limits_.spool_per_reply = 64 * 1024;
  start();
  for (int k = 0; k < 16; ++k) {
    int i = call("127.0.0.2", "large\r\n", 4096);
    callers_[i].reads = false;
  }
  turn_for(200);
  auto start_at = steady_clock::now();
  int board = call("127.0.0.3", "board\r\n");
  turn_until([&] { return callers_[board].ended; }, 5000);
  EXPECT_LT(steady_clock::now() - start_at, milliseconds(1000));
  ASSERT_EQ(15u, callers_[board].got.size()) << callers_[board].got;
  EXPECT_EQ("the board\n", callers_[board].got.substr(0, 10));
  EXPECT_EQ(16, room_->connections());  // the sixteen still wait for their callers
}

// A command that leaves a process behind ends its part of the reply when its shell
// ends: the reply goes out at once with what came before, and nothing outlives it.
TEST_F(Room, CommandLeavingABackgroundJobEndsWithItsShell) {
  dir_.write("late.USR", "~Xecho early; (sleep 5; echo late) &\nafter\n");
  start();
  int a = call("127.0.0.2", "late\r\n");
  auto start_at = steady_clock::now();
  turn_until([&] { return callers_[a].ended; }, 3000);
  EXPECT_EQ("early\nafter\n", callers_[a].got);
  EXPECT_LT(steady_clock::now() - start_at, milliseconds(1000));
}

// A reply ends at its limit with the command still running then.
TEST_F(Room, ReplyEndsAtItsLimitWithItsCommand) {
  dir_.write("slow.USR", "before\n~Xecho $$ > pid; exec sleep 30\nafter\n");
  limits_.query.reply_ms = 500;
  start();
  int a = call("127.0.0.2", "slow\r\n");
  auto start_at = steady_clock::now();
  turn_until([&] { return callers_[a].ended; }, 3000);
  EXPECT_GE(steady_clock::now() - start_at, milliseconds(450));
  EXPECT_EQ("before\n", callers_[a].got);
  turn_for(50);
  EXPECT_NE(0, ::kill(std::stoi(dir_.read("pid")), 0)) << "the command outlived its reply";
}

// A caller that reads nothing of a command's output never cuts the command short: once
// its time for sending is up it is closed ("Send()"), and the command runs on to its
// end, which writes a file.
TEST_F(Room, NonReadersCommandRunsToItsEnd) {
  dir_.write("late.USR", "~Xhead -c 1000000 /dev/zero; sleep 0.6; echo ended > ended.txt\n");
  limits_.query.caller_ms = 200;
  start();
  int stuck = call("127.0.0.2", "late\r\n", 4096);
  callers_[stuck].reads = false;
  CapturedOutput err;
  auto start_at = steady_clock::now();
  turn_until([&] { return dir_.exists("ended.txt"); }, 3000);
  EXPECT_EQ("ended\n", dir_.read("ended.txt")) << "the command was ended";
  EXPECT_GE(steady_clock::now() - start_at, milliseconds(550));
  turn_for(50);
  EXPECT_EQ(0, room_->connections());
  EXPECT_EQ("Send(): Connection timed out\n", err.text());
}

// A caller that goes away in the middle of its command's output does not cut the
// command short either: its output is read and dropped to its end.
TEST_F(Room, GoneCallersCommandRunsToItsEnd) {
  dir_.write("late.USR",
             "~Xecho a; sleep 0.3; head -c 4000000 /dev/zero; echo ended > ended.txt\n");
  limits_.spool_per_reply = 64 * 1024;
  start();
  int gone = call("127.0.0.2", "late\r\n", 4096);
  callers_[gone].reads = false;
  turn_for(100);
  close_with_reset(callers_[gone].fd);  // the next send finds the caller gone
  callers_[gone].fd = -1;
  CapturedOutput err;
  turn_until([&] { return dir_.exists("ended.txt"); }, 2000);
  EXPECT_EQ("ended\n", dir_.read("ended.txt")) << "the command was ended";
  EXPECT_NE(std::string::npos, err.text().find("Send()"));
}

// What a caller that reads only once its command has ended gets, at each bound: the
// heap's hold, then the reply's spool; past it, the output up to the bound and
// nothing after it.
struct Spooling {
  const char* name;
  int bytes;   // what the command prints (zero bytes)
  bool whole;  // all of it and the line after; else a part of at least the spool's bound
};
void PrintTo(const Spooling& c, std::ostream* os) { *os << c.name; }
const Spooling kSpooling[] = {
    {"WithinTheHold", 3000, true},
    {"WithinTheSpool", 60000, true},
    {"PastTheSpoolsBound", 600000, false},
};

class RoomSpool : public Room, public testing::WithParamInterface<Spooling> {
 protected:
  void SetUp() override {
    Room::SetUp();
    limits_.query.caller_ms = 3000;  // the callers wait before they read, in their time
    limits_.hold = 4096;
    limits_.spool_per_reply = 96 * 1024;
    limits_.spool_total = 128 * 1024;
  }
  // A caller of `bytes` of command output and a line after them, that reads nothing
  // until the command has ended.
  int call_unread(const char* from, int bytes) {
    dir_.write("out" + std::to_string(bytes) + ".USR", "~Xhead -c " + std::to_string(bytes) +
                                                           " /dev/zero; echo $$ > done" +
                                                           std::to_string(bytes) + "\nafter\n");
    int i = call(from, "out" + std::to_string(bytes) + "\r\n", 4096);
    callers_[i].reads = false;
    turn_until([&] { return dir_.exists("done" + std::to_string(bytes)); }, 2000);
    turn_for(100);  // its end is taken in
    return i;
  }
  // Reads what `i` is sent; true when it is `bytes` zero bytes and the line after.
  void read_all(int i) {
    callers_[i].reads = true;
    turn_until([&] { return callers_[i].ended; }, 3000);
  }
  // `got` is the command's `bytes` zero bytes and the line after, whole.
  static testing::AssertionResult whole(const std::string& got, int bytes) {
    if (got == std::string(static_cast<std::size_t>(bytes), '\0') + "after\n")
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << got.size() << " bytes, not the " << bytes << " of the command and the line after";
  }
  // `got` is a part of them that ends before the line after, with at least `least`.
  static testing::AssertionResult cut(const std::string& got, int bytes, std::size_t least) {
    if (got.size() >= least && got.size() < static_cast<std::size_t>(bytes) &&
        got.find_first_not_of('\0') == std::string::npos)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << got.size() << " bytes, not a part of the " << bytes
                                       << " of the command of at least " << least;
  }
};

TEST_P(RoomSpool, CallerGetsWhatWasKept) {
  const Spooling& c = GetParam();
  start();
  int i = call_unread("127.0.0.2", c.bytes);
  read_all(i);
  if (c.whole)
    EXPECT_TRUE(whole(callers_[i].got, c.bytes));
  else
    EXPECT_TRUE(cut(callers_[i].got, c.bytes, limits_.spool_per_reply));
}

INSTANTIATE_TEST_SUITE_P(Bounds, RoomSpool, testing::ValuesIn(kSpooling),
                         [](const auto& info) { return std::string(info.param.name); });

// The spools together are bounded too: a second caller past what the first leaves is
// cut there, and once the first has read, the room is there again for the next.
TEST_F(RoomSpool, TheSpoolsInAllAreBounded) {
  limits_.spool_per_reply = limits_.spool_total = 128 * 1024;
  start();
  int first = call_unread("127.0.0.2", 120000);
  int second = call_unread("127.0.0.3", 120001);
  read_all(first);
  read_all(second);
  EXPECT_TRUE(whole(callers_[first].got, 120000));
  EXPECT_TRUE(cut(callers_[second].got, 120001, 0));
  int third = call_unread("127.0.0.4", 120002);
  read_all(third);
  EXPECT_TRUE(whole(callers_[third].got, 120002));
}

// "Quit" from the machine itself ends the room after its own reply; a query still
// waiting for its turn is closed.
TEST_F(Room, QuitEndsTheRoomAfterItsReply) {
  start();
  int waiting = call("127.0.0.3", "bo");
  room_->turn(0);
  int quit = call("127.0.0.1", "Quit\r\n");
  turn_result r = turn_until([] { return false; }, 2000);
  EXPECT_EQ(turn_result::what::quit, r.outcome);
  collect();
  EXPECT_EQ("bye\n", callers_[quit].got);
  EXPECT_EQ("", callers_[waiting].got);
  EXPECT_EQ(0, room_->connections());
}

// A caller that resets while its query waits for its name, or while its reply waits
// on a command that prints nothing, leaves an error on a socket the room is not
// watching for anything: the room must not wake for it again and again (each turn then
// comes back at once instead of waiting).
TEST_F(Room, ResetCallerWaitingForNothingDoesNotWakeTheRoomAgainAndAgain) {
  dir_.write("quiet.USR", "~Xsleep 2\n");
  FakeLookups lookups;
  lookups.set("127.0.0.2", {-1, ""});
  start(&lookups);
  // Their queries come after the room has begun to wait for them, so their sockets are
  // in its event set.
  int naming = call("127.0.0.2");
  int waiting = call("127.0.0.3");
  turn_for(30);
  send_bytes(callers_[naming].fd, "bob\r\n");
  send_bytes(callers_[waiting].fd, "quiet\r\n");
  turn_for(100);  // one waits for its name, the other for its command's output
  close_with_reset(callers_[naming].fd);
  close_with_reset(callers_[waiting].fd);
  callers_[naming].fd = callers_[waiting].fd = -1;
  EXPECT_LT(turns_in(300), 30) << "the room woke at once, turn after turn";
}

// A command that has ended while its caller does not read what it wrote: its end stays
// to be seen, and must not wake the room again and again before the caller reads.
TEST_F(Room, EndedCommandBeforeAnUnreadReplyDoesNotWakeTheRoomAgainAndAgain) {
  dir_.write("some.USR", "~Xhead -c 60000 /dev/zero\n");
  limits_.query.caller_ms = 3000;  // the caller is not left meanwhile
  start();
  int stuck = call("127.0.0.2", "some\r\n", 4096);
  callers_[stuck].reads = false;
  turn_for(300);  // the command has written all and ended; the caller has read nothing
  EXPECT_LT(turns_in(300), 30) << "the room woke at once, turn after turn";
  EXPECT_EQ(1, room_->connections());
}

// The log has one whole line per event, in the order of the events.
TEST_F(Room, LogLinesComeInTheOrderOfTheEvents) {
  dir_.write("cmd.USR", "~Xecho one\n");
  start();
  call("127.0.0.2", "cmd\r\n");
  turn_for(100);
  call("127.0.0.3", "bob\r\n");
  turn_until([&] { return all_ended({0, 1}); }, 2000);
  const std::string l = log();
  std::size_t cmd = l.find("(127.0.0.2) cmd\n  Executing: echo one.\n");
  std::size_t bob = l.find("(127.0.0.3) bob\n");
  EXPECT_NE(std::string::npos, cmd) << l;
  EXPECT_NE(std::string::npos, bob) << l;
  EXPECT_LT(cmd, bob) << l;
}

// The room's size from the descriptors the server may open.
TEST(RoomFor, SizesTheRoomFromTheDescriptors) {
  const struct {
    long free;
    int capacity, commands;
  } cases[] = {
      {1000000, 512, 64},          // a raised limit: the fixed table is the bound
      {1019, 294, 63},             // a limit of 1024
      {kDescriptorFloor, 32, 16},  // the least tapperd starts with: a room of 32
      {0, 1, 16},
  };
  for (const auto& c : cases) {
    room_limits r = room_for(c.free);
    EXPECT_EQ(c.capacity, r.capacity) << c.free;
    EXPECT_EQ(c.commands, r.commands) << c.free;
  }
}

}  // namespace
