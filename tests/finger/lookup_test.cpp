// The reverse lookups of tapperd's callers: the table (which query starts next, who
// gets which answer, the bounds under a flood), then the lookups on c-ares against a
// fake name server on loopback. Their hosts file is the system's (c-ares reads
// /etc/hosts only), which names 127.0.0.1 on any system; the names it gives are
// checked against the C library's (tests/system/lookup_storm_test.cpp does the same
// with a hosts file and name server answers of its own).
#include "platform/lookups/lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lookups/lookup_table.h"
#include "support/fakedns.h"

namespace {

net_address parse(const std::string& text) {
  net_address a;
  if (::inet_pton(AF_INET, text.c_str(), a.bytes) == 1)
    a.family = 4;
  else if (::inet_pton(AF_INET6, text.c_str(), a.bytes) == 1)
    a.family = 6;
  return a;
}

std::string text_of(const net_address& a) {
  char text[kAddressTextSize];
  address_text(a, text, sizeof text);
  return text;
}

// ---- the table

// A table's request as the tests look at it: "" while unanswered, "-" when answered
// with no name, else the name.
std::string answer_of(const lookup_table& t, int slot) {
  bool found = false;
  std::string name;
  if (!t.take(slot, &found, &name)) return "";
  return found ? name : "-";
}

// Every request waiting for the hosts file finds no name there.
void none_in_hosts_file(lookup_table& t) {
  net_address a;
  while (t.next_unchecked(&a) >= 0) t.hosts_checked(a, false, "");
}

TEST(LookupTable, SlotsAskingOneAddressShareOneQuery) {
  lookup_table t(8, 8, 8);
  EXPECT_EQ(lookup_table::begun::waiting, t.begin(0, parse("192.0.2.1")));
  EXPECT_EQ(lookup_table::begun::waiting,
            t.begin(1, parse("::ffff:192.0.2.1")));  // the same caller
  EXPECT_EQ(lookup_table::begun::waiting, t.begin(2, parse("192.0.2.2")));
  none_in_hosts_file(t);
  net_address a;
  int q1 = t.start_next(&a);
  ASSERT_GE(q1, 0);
  EXPECT_EQ("192.0.2.1", text_of(a));
  EXPECT_EQ(4, a.family) << "a v4-mapped address is looked up as IPv4";
  int q2 = t.start_next(&a);
  EXPECT_EQ("192.0.2.2", text_of(a));
  EXPECT_EQ(-1, t.start_next(&a)) << "slot 1 shares slot 0's query";
  EXPECT_EQ(lookup_table::begun::joined, t.begin(3, parse("192.0.2.1")));
  EXPECT_EQ(2, t.in_flight());

  EXPECT_EQ(3, t.finish(q1, true, "one.example"));
  EXPECT_EQ(1, t.finish(q2, false, ""));
  EXPECT_EQ("one.example", answer_of(t, 0));
  EXPECT_EQ("one.example", answer_of(t, 1));
  EXPECT_EQ("-", answer_of(t, 2));
  EXPECT_EQ("one.example", answer_of(t, 3));
  EXPECT_EQ(0, t.in_flight());
}

TEST(LookupTable, ForgottenAndReusedSlotsNeverSeeAnOldAnswer) {
  lookup_table t(4, 4, 4);
  net_address a;
  t.begin(0, parse("192.0.2.1"));
  none_in_hosts_file(t);
  int forgotten = t.start_next(&a);
  t.forget(0);
  t.begin(1, parse("192.0.2.2"));
  none_in_hosts_file(t);
  int replaced = t.start_next(&a);
  t.begin(1, parse("192.0.2.3"));  // slot 1 taken by the next connection
  none_in_hosts_file(t);
  EXPECT_EQ(2, t.in_flight()) << "a query whose callers have gone is still out there";

  EXPECT_EQ(0, t.finish(forgotten, true, "gone.example"));
  EXPECT_EQ(0, t.finish(replaced, true, "old.example"));
  EXPECT_EQ("", answer_of(t, 0));
  EXPECT_EQ("", answer_of(t, 1)) << "the old answer reached the new request";
  int fresh = t.start_next(&a);
  ASSERT_GE(fresh, 0);
  EXPECT_EQ("192.0.2.3", text_of(a));
  EXPECT_EQ(1, t.finish(fresh, true, "new.example"));
  EXPECT_EQ("new.example", answer_of(t, 1));
}

TEST(LookupTable, SourceWithNothingInFlightGoesFirst) {
  lookup_table t(8, 2, 8);
  for (int i = 0; i < 4; ++i)
    t.begin(i, parse("2001:db8:1:1::" + std::to_string(i + 1)));  // one /64
  t.begin(4, parse("2001:db8:1:2::1"));                           // another /64, the last to come
  none_in_hosts_file(t);
  net_address a;
  int first = t.start_next(&a);
  EXPECT_EQ("2001:db8:1:1::1", text_of(a));
  t.start_next(&a);
  EXPECT_EQ("2001:db8:1:2::1", text_of(a)) << "went before the busy /64's older requests";
  EXPECT_EQ(-1, t.start_next(&a)) << "two in flight at most";
  t.finish(first, false, "");
  t.start_next(&a);
  EXPECT_EQ("2001:db8:1:1::2", text_of(a));
}

TEST(LookupTable, OneSourceHoldsNoMoreThanItsShare) {
  lookup_table t(16, 16, 3);
  for (int i = 0; i < 6; ++i) t.begin(i, parse("2001:db8:1:1::" + std::to_string(i + 1)));
  for (int i = 0; i < 3; ++i) t.begin(6 + i, parse("192.0.2." + std::to_string(i + 1)));
  none_in_hosts_file(t);
  net_address a;
  std::vector<std::string> started;
  while (t.start_next(&a) >= 0) started.push_back(text_of(a));
  const std::vector<std::string> expected = {"2001:db8:1:1::1", "192.0.2.1",
                                             "192.0.2.2",       "192.0.2.3",
                                             "2001:db8:1:1::2", "2001:db8:1:1::3"};
  EXPECT_EQ(expected, started);
}

TEST(LookupTable, HostsFileComesBeforeAnyQuery) {
  lookup_table t(4, 4, 4);
  t.begin(0, parse("127.0.0.1"));
  t.begin(1, parse("192.0.2.1"));
  t.begin(2, parse("127.0.0.1"));
  net_address a;
  EXPECT_EQ(-1, t.start_next(&a)) << "a query before the hosts file was read";
  ASSERT_EQ(0, t.next_unchecked(&a));
  EXPECT_EQ(2, t.hosts_checked(a, true, "localhost"));
  EXPECT_EQ("localhost", answer_of(t, 0));
  EXPECT_EQ("localhost", answer_of(t, 2));
  ASSERT_EQ(1, t.next_unchecked(&a));
  EXPECT_EQ(0, t.hosts_checked(a, false, ""));
  EXPECT_EQ(-1, t.next_unchecked(&a));
  EXPECT_GE(t.start_next(&a), 0);
  EXPECT_EQ("192.0.2.1", text_of(a));
  EXPECT_EQ(1, t.in_flight());
}

TEST(LookupTable, NoAddressIsAnsweredAtOnce) {
  lookup_table t(2, 2, 2);
  EXPECT_EQ(lookup_table::begun::answered, t.begin(0, net_address{}));
  EXPECT_EQ("-", answer_of(t, 0));
  net_address a;
  EXPECT_EQ(-1, t.next_unchecked(&a));
}

// 4,500 connections whose zones never answer, each gone at once: the queries in
// flight stay at the bound, the waiting requests at one per slot, and a caller from
// a source with nothing in flight still starts first once a query ends.
TEST(LookupTable, AFloodStaysInsideItsTables) {
  const int kSlots = 512, kQueries = 1024, kPerSource = 8;
  lookup_table t(kSlots, kQueries, kPerSource);
  std::vector<int> running;
  net_address a;
  for (int i = 0; i < 4500; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:1:%x::%x", i % 128, i + 1);  // from 128 /64s
    t.begin(i % kSlots, parse(text));
    none_in_hosts_file(t);
    for (int q; (q = t.start_next(&a)) >= 0;) running.push_back(q);
    if (i % 3) t.forget(i % kSlots);
    ASSERT_LE(t.in_flight(), kQueries);
  }
  EXPECT_EQ(kQueries, t.in_flight());
  t.begin(0, parse("192.0.2.77"));
  none_in_hosts_file(t);
  EXPECT_EQ(-1, t.start_next(&a));
  t.finish(running.back(), false, "");
  ASSERT_GE(t.start_next(&a), 0);
  EXPECT_EQ("192.0.2.77", text_of(a));
}

// ---- the lookups on c-ares

// The lookups, asking a fake name server that answers from `rows`.
class Lookups {
 public:
  Lookups(const std::vector<FakePtr>& rows, int slots, int budget_ms) : dns_(rows) {
    resolver_setup setup;
    setup.port = static_cast<uint16_t>(dns_.port());
    setup.budget_ms = budget_ms;
    lookups_ = start_name_lookups(slots, &setup);
  }
  bool started() const { return lookups_ != nullptr; }

  void begin(int slot, const std::string& address) { lookups_->begin(slot, parse(address)); }
  void forget(int slot) { lookups_->forget(slot); }
  // The answer of `slot` as it stands: "" while there is none, "-" for no name.
  std::string now(int slot) {
    bool found = false;
    std::string name;
    if (!lookups_->take(slot, &found, &name)) return "";
    return found ? name : "-";
  }
  // Waits up to `ms` for `slot`'s answer, looking again only when the ready
  // descriptor says answers are in; "" when none came.
  std::string wait(int slot, int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (std::string a = now(slot); !a.empty()) return a;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p = {lookups_->ready_fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      lookups_->drain();
      if (std::string a = now(slot); !a.empty()) return a;
    }
  }
  // How often the name server was asked for `address`, and for how many addresses.
  int asked(const std::string& address) { return dns_.queries(address); }
  int addresses_asked() { return dns_.addresses_asked(); }
  // Waits until `n` addresses have been asked for, up to 10 s: on a busy machine the
  // name server may see a query only when c-ares sends it again (after a third of its
  // budget).
  bool wait_asked(int n) {
    for (int i = 0; i < 1000 && addresses_asked() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return addresses_asked() >= n;
  }

 private:
  FakeDns dns_;
  std::unique_ptr<name_lookups> lookups_;
};

#define START(...)        \
  Lookups l(__VA_ARGS__); \
  ASSERT_TRUE(l.started()) << std::strerror(errno)

// The C library's name for 127.0.0.1 (the system's hosts file names it), or skips.
#define HOSTS_NAME_OF_LOOPBACK_OR_SKIP(name) \
  std::string name;                          \
  if (!reverse_lookup(parse("127.0.0.1"), &name)) GTEST_SKIP() << "127.0.0.1 has no name here"

TEST(Lookups, QuickOneIsAnsweredBesideSlowAndSilentOnes) {
  START({{"127.0.0.2", "never.example", FakePtr::kNever},
         {"127.0.0.3", "slow.example", 3000},
         {"127.0.0.4", "quick.example", 0}},
        8, 4000);
  l.begin(0, "127.0.0.2");
  l.begin(1, "127.0.0.3");
  l.begin(2, "127.0.0.4");
  EXPECT_EQ("quick.example", l.wait(2));
  EXPECT_EQ("", l.now(0));
  EXPECT_EQ("", l.now(1));
}

// 200 callers from 40 addresses whose zones never answer or answer after 3 s: each
// address is looked up once for its 5 callers (c-ares sends that one query again
// after a third of its budget), and a caller beside them is answered at once.
TEST(Lookups, TwoHundredSlowOnesFromFortyAddressesHoldNoOne) {
  std::vector<FakePtr> rows = {{"127.0.0.4", "quick.example", 0}};
  for (int i = 0; i < 40; ++i)
    rows.push_back(
        {"127.0.1." + std::to_string(i), "slow.example", i % 2 ? 3000 : FakePtr::kNever});
  START(rows, 512, 4000);
  for (int slot = 0; slot < 200; ++slot) l.begin(slot, "127.0.1." + std::to_string(slot % 40));
  l.begin(200, "127.0.0.4");
  EXPECT_EQ("quick.example", l.wait(200));
  for (int slot = 0; slot < 200; ++slot) ASSERT_EQ("", l.now(slot)) << slot;
  ASSERT_TRUE(l.wait_asked(41));
  for (int i = 0; i < 40; ++i) EXPECT_GE(2, l.asked("127.0.1." + std::to_string(i))) << i;
}

TEST(Lookups, ForgottenRequestGetsNothing) {
  START({{"127.0.0.5", "gone.example", 100}, {"127.0.0.6", "later.example", 300}}, 8, 4000);
  l.begin(0, "127.0.0.5");
  l.forget(0);
  l.begin(1, "127.0.0.6");
  EXPECT_EQ("later.example", l.wait(1));  // the forgotten one's answer came before
  EXPECT_EQ("", l.now(0));
}

TEST(Lookups, ReusedSlotGetsItsOwnAnswerOnly) {
  START({{"127.0.0.5", "old.example", 100}, {"127.0.0.6", "new.example", 300}}, 8, 4000);
  l.begin(0, "127.0.0.5");
  ASSERT_TRUE(l.wait_asked(1));  // its lookup runs
  l.begin(0, "127.0.0.6");       // the next connection in the same slot
  EXPECT_EQ("new.example", l.wait(0));
}

// Rounds of 512 callers from distinct addresses whose zones never answer, each
// round gone before the next comes: no more lookups are made than the 1024 that
// may be in flight. (A budget of 20 s: no query ends by itself during the test, and
// one lost on a busy machine is sent again within wait_asked's 10 s.)
TEST(Lookups, AFloodOfNeverAnsweringCallersStaysBounded) {
  const int kBound = 1024;
  std::vector<FakePtr> rows;
  for (int i = 0; i < 3072; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x::%x", i / 4, i + 1);  // 4 per /64
    rows.push_back({text, "never.example", FakePtr::kNever});
  }
  START(rows, 512, 20000);
  for (int round = 0; round < 6; ++round) {
    for (int slot = 0; slot < 512; ++slot) l.begin(slot, rows[round * 512 + slot].address);
    ASSERT_TRUE(l.wait_asked(std::min(kBound, 512 * (round + 1)))) << round;
    for (int slot = 0; slot < 512; ++slot) l.forget(slot);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // for any lookup beyond the bound
  EXPECT_EQ(kBound, l.addresses_asked());
}

// ---- what c-ares answers, and how its queries end

// The names the C library's getnameinfo(NI_NAMEREQD) gives for the same hosts file
// and answers (tests/system/lookup_storm_test.cpp checks them against it): the
// hosts file first (the name server would name 127.0.0.1 otherwise), then the
// names the name server gives that the C library takes as host names.
TEST(Ares, AnswersAsTheSystemResolverDoes) {
  HOSTS_NAME_OF_LOOPBACK_OR_SKIP(loopback);
  const struct {
    const char* address;
    const char* expected;
  } cases[] = {
      {"127.0.0.1", loopback.c_str()},         // the hosts file, before the name server
      {"::ffff:127.0.0.1", loopback.c_str()},  // looked up as IPv4
      {"127.0.0.60", "host-60.Example.org"},
      {"127.0.0.61", "under_score.example"},
      {"2001:db8::7", "v6.example"},
      {"127.0.0.62", "-"},  // no such name
      {"127.0.0.63", "-"},  // a label begins with '-'
      {"127.0.0.64", "-"},  // a '/' (classless delegation names are no host names)
      {"127.0.0.65", "-"},  // a space
  };
  START({{"127.0.0.1", "from-dns.example", 0},
         {"127.0.0.60", "host-60.Example.org", 0},
         {"127.0.0.61", "under_score.example", 0},
         {"2001:db8::7", "v6.example", 0},
         {"127.0.0.63", "-dash.example", 0},
         {"127.0.0.64", "sla/sh.example", 0},
         {"127.0.0.65", "sp ace.example", 0}},
        64, 4000);
  const int n = static_cast<int>(std::size(cases));
  for (int i = 0; i < n; ++i) l.begin(i, cases[i].address);
  for (int i = 0; i < n; ++i) EXPECT_EQ(cases[i].expected, l.wait(i)) << cases[i].address;
  EXPECT_EQ(0, l.asked("127.0.0.1"));
}

// With a budget of 300 ms (the programs' is 4 s, c-ares' own default far longer), the query is
// sent twice and has ended, with no name, well within the wait's 3 s.
TEST(Ares, ANeverAnsweredQueryEndsByItselfWithinItsBudget) {
  START({{"127.0.0.2", "never.example", FakePtr::kNever}}, 8, 300);
  l.begin(0, "127.0.0.2");
  EXPECT_EQ("-", l.wait(0, 3000));
  EXPECT_EQ(2, l.asked("127.0.0.2"));
}

// With every query in flight taken by never-answering callers, a caller named in
// the hosts file is still answered at once.
TEST(Ares, HostsFileNamesNeedNoPlaceInFlight) {
  HOSTS_NAME_OF_LOOPBACK_OR_SKIP(loopback);
  std::vector<FakePtr> rows;
  for (int i = 0; i < 1024; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x::1", i);
    rows.push_back({text, "never.example", FakePtr::kNever});
  }
  START(rows, 1025, 4000);
  for (int i = 0; i < 1024; ++i) l.begin(i, rows[i].address);
  ASSERT_TRUE(l.wait_asked(1024));
  l.begin(1024, "127.0.0.1");
  EXPECT_EQ(loopback, l.wait(1024));
}

// A command's shell inherits no socket of the resolver.
TEST(Ares, ItsSocketsAreCloseOnExec) {
  START({{"127.0.0.2", "never.example", FakePtr::kNever}}, 8, 4000);
  l.begin(0, "127.0.0.2");
  ASSERT_TRUE(l.wait_asked(1));  // the resolver's socket is open while the query is out
  int sockets = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    struct stat st;
    if (fd < 3 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd;
  }
  EXPECT_GE(sockets, 2) << "the fake name server's and the resolver's";
}

}  // namespace
