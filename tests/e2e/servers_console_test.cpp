// Both finger servers with their console on a terminal: the code page 437 marks
// (the banner's beta, the status mark) in the terminal's character set, whatever
// the locale, and the colours reset once at the end of every path: the usage
// screen, an error, a query answered, "Quit", a stop signal. On pipes, sockets and
// the journal nothing changes (servers_options_test.cpp, tapperdi_test.cpp).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fingerclient.h"
#include "support/locales.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

#define UTF8_MARK ESC "[0;32m\xE2\x96\xA0"  // the status mark on a UTF-8 terminal

// Whether `text` ends with `tail`.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct LocaleCase {
  const char* name;
  const char* lang;     // LANG; nullptr: unset
  const char* charmap;  // a de_DE locale of this set is built and used instead; "": none
  const char* beta;     // the banner's 0xE1 as the terminal gets it
  const char* mark;     // the status mark 0xFE
};

const LocaleCase kLocales[] = {
    {"LangUnset", nullptr, "", "\xC3\x9F", "\xE2\x96\xA0"},
    {"Posix", "POSIX", "", "\xC3\x9F", "\xE2\x96\xA0"},
    {"Latin1", nullptr, "ISO-8859-1", "\xDF", "*"},  // a beta, but no square: the stand-in
    {"CodePage437", nullptr, "IBM437", "\xE1", "\xFE"},
};

class MarksOnATerminal : public testing::TestWithParam<std::tuple<LocaleCase, bool>> {};

TEST_P(MarksOnATerminal, InTheTerminalsSet) {
  const auto& [c, inetd] = GetParam();
  TempDir dir, locales;
  RunOptions o;
  o.cwd = dir.path();
  if (!use_locale(o, c.lang, c.charmap, locales))
    GTEST_SKIP() << "cannot build de_DE." << c.charmap;
  RunResult r = run_merged(inetd ? TAPPERDI_BIN : TAPPERD_BIN, {"-b", "-?"}, o, true);
  EXPECT_NE(std::string::npos, r.out.find(std::string(" v1.05") + c.beta + ESC "[1;34m")) << r.out;
  EXPECT_TRUE(ends_with(r.out, std::string(ESC "[0;32m") + c.mark +
                                   WHITE_BLANK "Beep enabled on finger request.\n" +
                                   (inetd ? kUsageTapperdi : kUsageTapperd) + RESET))
      << r.out;
  EXPECT_EQ(1, r.status);
}

INSTANTIATE_TEST_SUITE_P(Locales, MarksOnATerminal,
                         testing::Combine(testing::ValuesIn(kLocales), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Tapperdi" : "_Tapperd");
                         });

// A server with both console streams on one terminal, and tapperdi's connection (one
// end of a socket pair) as descriptor 3.
class OnATerminal {
 public:
  OnATerminal(const char* program, std::vector<std::string> args, const std::string& cwd,
              int connection = -1) {
    ChildOptions o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = cwd;
    o.unsetenv = {"LANG", "LC_ALL", "LC_CTYPE"};
    o.descriptors = {{1, Descriptor::terminal()}, {2, Descriptor::terminal()}};
    if (connection >= 0) o.descriptors[3] = Descriptor::inherit(connection);
    child.emplace(o);
  }
  // Waits for the end of the run; what the terminal received.
  const std::string& finish() {
    child->communicate("", 60);
    child->wait(60);
    return child->output(1);
  }
  std::optional<Child> child;
};

// tapperd on a terminal, listening on a free port: the port, or 0.
int listening_tapperd(const std::string& dir, std::unique_ptr<OnATerminal>* run,
                      std::vector<std::string> args = {}) {
  return try_free_ports([&](int port) {
    std::vector<std::string> all = {"-s", std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    *run = std::make_unique<OnATerminal>(TAPPERD_BIN, all, dir);
    Child& child = *(*run)->child;
    for (int i = 0; i < 1000 && child.running(); ++i) {
      if (process_listens(child.pid(), port)) return true;
      ::usleep(10000);
    }
    return false;
  });
}

TEST(ColoursOnATerminal, ResetOnceWhenTheRunEndsByItself) {
  TempDir dir;
  dir.write("bob.USR", "Plain line\n");
  int pair[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  ASSERT_EQ(5, ::write(pair[0], "bob\r\n", 5));
  const struct {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int connection;
    std::string tail;  // the end of what the terminal received
    int status;
  } cases[] = {
      {"usage", TAPPERD_BIN, {"-?"}, -1, kUsageTapperd + RESET, 1},
      {"log file error",
       TAPPERD_BIN,
       {"-b", "-l", "no/such/dir.log"},
       -1,
       RED "Error: Cannot open logfile no/such/dir.log!\n" RESET,
       1},
      {"tapperdi log file error",
       TAPPERDI_BIN,
       {"-l", "no/such/dir.log"},
       -1,
       RED "Error: Cannot open logfile no/such/dir.log!\n" RESET,
       1},
      {"tapperdi answered",
       TAPPERDI_BIN,
       {"-s", "3", "-u", "."},
       pair[1],
       UTF8_MARK WHITE_BLANK ".USR path is [.]\n" RESET,
       0},
  };
  for (const auto& c : cases) {
    OnATerminal run(c.program, c.args, dir.path(), c.connection);
    const std::string& seen = run.finish();
    EXPECT_TRUE(ends_with(seen, c.tail)) << c.name << ": " << seen;
    EXPECT_FALSE(ends_with(seen, RESET RESET)) << c.name;  // once: both streams are one terminal
    EXPECT_EQ(c.status, run.child->status()) << c.name;
  }
  ::close(pair[1]);
  EXPECT_EQ("Plain line\n", read_reply(pair[0], 10));
  ::close(pair[0]);
}

TEST(ColoursOnATerminal, ResetAfterQuit) {
  TempDir dir;
  dir.write("Quit.USR", "bye\n");
  std::unique_ptr<OnATerminal> run;
  int port = listening_tapperd(dir.path(), &run);
  ASSERT_NE(0, port);
  EXPECT_EQ("bye\n", finger_query(port, "Quit\r\n"));
  EXPECT_TRUE(ends_with(run->finish(), UTF8_MARK WHITE_BLANK "Server ended successfully\n" RESET))
      << run->child->output(1);
  EXPECT_EQ(0, run->child->status());
}

// tapperd ends quietly on SIGTERM, through its own stop; tapperdi, waiting for a
// query that does not come, is ended by SIGINT as the signal would end it.
TEST(ColoursOnATerminal, ResetAfterAStopSignal) {
  TempDir dir;
  std::unique_ptr<OnATerminal> server;
  int port = listening_tapperd(dir.path(), &server);
  ASSERT_NE(0, port);
  ::kill(server->child->pid(), SIGTERM);
  EXPECT_TRUE(ends_with(server->finish(), "Using port " + std::to_string(port) + "\n" RESET))
      << server->child->output(1);
  EXPECT_EQ(0, server->child->status());

  int pair[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  OnATerminal inetd(TAPPERDI_BIN, {"-s", "3", "-u", "."}, dir.path(), pair[1]);
  ::close(pair[1]);
  ASSERT_TRUE(inetd.child->read_until(1, ".USR path is [.]\n", 10));
  ::kill(inetd.child->pid(), SIGINT);
  EXPECT_TRUE(ends_with(inetd.finish(), ".USR path is [.]\n" RESET)) << inetd.child->output(1);
  EXPECT_EQ(SIGINT, inetd.child->signal());
  ::close(pair[0]);
}

// -b on a terminal that is no virtual console: one BEL byte for each connection taken,
// however close together they come (tapperd writes them off its serving turn).
struct Beep {
  const char* name;
  bool inetd;
  std::vector<std::string> args;
  int callers;  // connections taken within a few milliseconds
  int bels;     // BEL bytes the terminal gets
};
void PrintTo(const Beep& c, std::ostream* os) { *os << c.name; }
// clang-format off
const Beep kBeeps[] = {
    {"TapperdThreeAtOnce",      false, {"-b"}, 3, 3},
    {"TapperdWithoutTheOption", false, {},     3, 0},
    {"Tapperdi",                true,  {"-b"}, 1, 1},
};
// clang-format on

class BeepOnATerminal : public testing::TestWithParam<Beep> {};

TEST_P(BeepOnATerminal, OneBelPerConnection) {
  const Beep& c = GetParam();
  TempDir dir;
  dir.write("bob.USR", "Plain line\n");
  std::string seen;
  if (c.inetd) {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    ASSERT_EQ(5, ::write(pair[0], "bob\r\n", 5));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-s", "3", "-u", "."});
    OnATerminal run(TAPPERDI_BIN, args, dir.path(), pair[1]);
    ::close(pair[1]);
    seen = run.finish();
    EXPECT_EQ("Plain line\n", read_reply(pair[0], 10));
    ::close(pair[0]);
  } else {
    std::unique_ptr<OnATerminal> run;
    int port = listening_tapperd(dir.path(), &run, c.args);
    ASSERT_NE(0, port);
    std::vector<int> callers;
    for (int i = 0; i < c.callers; ++i) callers.push_back(connect_loopback(port));
    for (int fd : callers) EXPECT_TRUE(send_bytes(fd, "bob\r\n"));
    for (int fd : callers) {
      EXPECT_EQ("Plain line\n", read_reply(fd, 10));
      ::close(fd);
    }
    if (c.bels > 0) {
      EXPECT_TRUE(run->child->read_until(1, std::string(c.bels, '\a'), 10));
    }
    ::kill(run->child->pid(), SIGTERM);
    seen = run->finish();
  }
  EXPECT_EQ(c.bels, std::count(seen.begin(), seen.end(), '\a')) << seen;
}

INSTANTIATE_TEST_SUITE_P(Servers, BeepOnATerminal, testing::ValuesIn(kBeeps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
