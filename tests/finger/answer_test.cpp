// tapperdi's answer in process (serve_query): one query over a socket pair from a caller named
// client.example, through the file choice, the reply lines, the commands and the
// query log; and the time limits, passed in short here (the built servers' cases
// run them at their real 30 s and 60 s).
#include "tapperdi/answer.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "shared/options.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

// The caller: client.example at 192.0.2.7.
peer_info client() {
  peer_info peer;
  std::snprintf(peer.address_text, sizeof peer.address_text, "192.0.2.7");
  peer.host_name = "client.example";
  peer.has_host_name = true;
  return peer;
}

class ServeQuery : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("bob.USR", "Plain line\nName $I from $W ($w)\n~Xecho out\n");
    dir_.write("unknown.usr", "who is $I?\n");
    dir_.write("System.USR", "the board\r\n");
    dir_.enter();  // the information files and commands are taken from the current directory
    options_.logging = true;
    options_.log_file = log_path_.c_str();
  }

  // Sends `query` from the caller's end (then half-closes it), serves it, and
  // returns what the caller received.
  std::string serve(const std::string& query) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "<socketpair failed>";
    send_bytes(sv[0], query);
    ::shutdown(sv[0], SHUT_WR);
    result_ = serve_query(sv[1], options_, client());
    ::close(sv[1]);
    std::string reply = read_reply(sv[0], 5);
    ::close(sv[0]);
    return reply;
  }

  TempDir dir_;
  std::string log_path_ = dir_.path("q.log");
  server_options options_;
  query_result result_;
};

struct Query {
  const char* name;
  std::string query;  // what the caller sends
  std::string reply;  // what it must receive, and nothing else
  std::string file;   // the file name the result gives
  std::string log;    // the query log after the query's time ("" for none)
};

const Query kQueries[] = {
    {"Named", "bob\r\n", "Plain line\nName bob from client.example (192.0.2.7)\nout\n", "bob.USR",
     " client.example (192.0.2.7) bob\n  Executing: echo out.\n"},
    {"VerboseToken", "/W bob\r\n", "Plain line\nName bob from client.example (192.0.2.7)\nout\n",
     "bob.USR", " client.example (192.0.2.7) bob\n  Executing: echo out.\n"},
    {"OtherCaseFindsTheFile", "BOB\r\n",
     "Plain line\nName BOB from client.example (192.0.2.7)\nout\n", "BOB.USR",
     " client.example (192.0.2.7) BOB\n  Executing: echo out.\n"},
    {"EmptyIsSystem", "\r\n", "the board\n", "System.USR", " client.example (192.0.2.7) System\n"},
    {"NothingBeforeTheCloseIsSystem", "", "the board\n", "System.USR",
     " client.example (192.0.2.7) System\n"},
    {"NoFileIsUnknown", "ghost\r\n", "who is ghost?\n", "ghost.USR",
     " client.example (192.0.2.7) ghost\n"},
    {"PathInNameIsUnknown", "../bob\r\n", "who is ../bob?\n", "../bob.USR",
     " client.example (192.0.2.7) ../bob\n"},
    {"NulEndsTheName", std::string("bob\0x\r\n", 7),
     "Plain line\nName bob from client.example (192.0.2.7)\nout\n", "bob.USR",
     " client.example (192.0.2.7) bob\n  Executing: echo out.\n"},
    {"ControlBytesEscapedInTheLog", "a\x1b[2J\r\n", "who is a\x1b[2J?\n", "a\x1b[2J.USR",
     " client.example (192.0.2.7) a\\x1b[2J\n"},
    {"NameCutAt47", std::string(60, 'n') + "\r\n", "who is " + std::string(47, 'n') + "?\n",
     std::string(47, 'n') + ".USR", " client.example (192.0.2.7) " + std::string(47, 'n') + "\n"},
};

void PrintTo(const Query& q, std::ostream* os) { *os << q.name; }

class ServeQueryCase : public ServeQuery, public testing::WithParamInterface<Query> {};

TEST_P(ServeQueryCase, RepliesAndLogs) {
  const Query& q = GetParam();
  EXPECT_EQ(q.reply, serve(q.query));
  EXPECT_EQ(query_outcome::answered, result_.outcome);
  EXPECT_EQ(q.file, result_.file_name);
  const std::string log = dir_.read("q.log");
  EXPECT_TRUE(std::regex_match(log.substr(0, 24), std::regex(kCtimeRe))) << log;
  EXPECT_EQ(q.log, log.substr(std::min<std::size_t>(24, log.size()))) << log;
}

INSTANTIATE_TEST_SUITE_P(Queries, ServeQueryCase, testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeQuery, WithoutALogNothingIsWritten) {
  options_.logging = false;
  options_.log_file = nullptr;
  EXPECT_EQ("who is ghost?\n", serve("ghost\r\n"));
  EXPECT_FALSE(dir_.exists("q.log"));
}

TEST_F(ServeQuery, OnlyTheFirst512BytesAreTheQuery) {
  EXPECT_EQ("who is " + std::string(47, 'x') + "?\n", serve(std::string(600, 'x') + "\r\n"));
}

// The time limits, a few hundred milliseconds each instead of 30 and 60 seconds.
class ServeQueryLimits : public ServeQuery {
 protected:
  // Serves on a fresh pair whose caller end is `caller` (it sends `query` first);
  // returns the seconds serve_query took.
  double serve_timed(const std::string& query, const query_limits& limits) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    caller_ = sv[0];
    int small = 4096;
    ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    send_bytes(caller_, query);
    const auto start = std::chrono::steady_clock::now();
    result_ = serve_query(sv[1], options_, client(), limits);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::close(sv[1]);
    return took.count();
  }
  void TearDown() override {
    if (caller_ >= 0) ::close(caller_);
  }
  int caller_ = -1;
};

// A caller that sends nothing is dropped once the caller limit has passed: a failed
// receive of the caller's doing, with no reply and no query line.
TEST_F(ServeQueryLimits, SilentCallerEndsAtTheCallerLimit) {
  query_limits limits;
  limits.caller_ms = 300;
  const double took = serve_timed("", limits);
  EXPECT_EQ(query_outcome::caller_failed, result_.outcome);
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ("", dir_.read("q.log"));
}

// A caller that never reads holds the reply's sends for the caller limit in all,
// however many sends the reply takes; then the rest is dropped with one report. A
// command still running then runs on to its end, its output read and dropped.
TEST_F(ServeQueryLimits, CallerThatStopsReadingHoldsTheSendsForTheCallerLimitInAll) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "a line of a long plan, sent to nobody who reads it\n";
  dir_.write("big.USR", big);
  dir_.write("bigcmd.USR", "~Xhead -c 8000000 /dev/zero; echo ended > ended.txt\n");
  query_limits limits;
  limits.caller_ms = 400;
  for (const char* query : {"big\r\n", "bigcmd\r\n"}) {
    CapturedOutput err;
    const double took = serve_timed(query, limits);
    EXPECT_EQ(query_outcome::answered, result_.outcome) << query;
    EXPECT_GE(took, 0.35) << query;
    EXPECT_LT(took, 10.0) << query;
    EXPECT_EQ("Send(): Connection timed out\n", err.text()) << query;
    ::close(caller_);
    caller_ = -1;
  }
  EXPECT_EQ("ended\n", dir_.read("ended.txt")) << "the command was cut short";
}

// A reply ends at the reply limit, and the command still running then is ended with
// its process group: what it would print after the limit never comes.
TEST_F(ServeQueryLimits, ReplyEndsAtTheReplyLimitWithItsCommand) {
  dir_.write("slow.USR", "before\n~Xecho $$ > pid; sleep 20; echo late\nafter\n");
  query_limits limits;
  limits.reply_ms = 500;
  const double took = serve_timed("slow\r\n", limits);
  EXPECT_EQ(query_outcome::answered, result_.outcome);
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ("before\n", read_reply(caller_, 5));
  // The shell is ended with the reply (within the grace it gets after SIGTERM).
  const pid_t shell = std::stoi(dir_.read("pid"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::kill(shell, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(0, ::kill(shell, 0)) << "the command outlived its reply";
}

// A command's part of the reply ends when its shell ends, though what it started
// (a background job, a daemon holding the output pipe) would run on: the reply
// goes on at once with the lines after it.
TEST_F(ServeQueryLimits, CommandsPartEndsWithItsShell) {
  dir_.write("bg.USR",
             "before\n~X(sleep 30; echo late) & setsid sleep 30 2>/dev/null & echo early\nafter\n");
  query_limits limits;
  limits.reply_ms = 5000;
  const double took = serve_timed("bg\r\n", limits);
  EXPECT_LT(took, 4.0);
  EXPECT_EQ("before\nearly\nafter\n", read_reply(caller_, 5));
}

}  // namespace
