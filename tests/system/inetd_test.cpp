// tapperdi started by a real inetd (Debian's openbsd-inetd), configured from the
// line shipped in contrib/inetd.conf: each test runs its own inetd in the
// foreground with a private configuration on a free loopback port, fingers it,
// and stops it by its process id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>

#include "board.h"
#include "support/account.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kInetd[] = "/usr/sbin/inetd";
const char kUnshare[] = "/usr/bin/unshare";

// The fields of the service line in contrib/inetd.conf (the one line that is
// not a comment).
std::vector<std::string> shipped_inetd_line() {
  std::ifstream in(SOURCE_DIR "/contrib/inetd.conf");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') return words_of(line);
  return {};
}

// The shell command that gives inetd a private /run before it starts.
const char kPrivateRun[] = "mount -t tmpfs tmpfs /run && exec \"$0\" -d \"$1\"";

// True when this machine lets the tests give a process a mount namespace with a
// /run of its own.
bool private_run_possible() { return why_no_namespaces(kMountNamespace).empty(); }

class InetdFinger : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    if (::access(kInetd, X_OK) != 0)
      GTEST_SKIP() << kInetd << " is missing (Debian package openbsd-inetd)";
    if (family() == Family::v6 && !have_ipv6_loopback())
      GTEST_SKIP() << "no IPv6 loopback on this machine";
    account_ = service_account();
    set_mode(dir_.path(), 0755);  // the unprivileged server must reach its files
    write_board(usr_dir(), kCallers);
    give_to(usr_dir(), account_);  // commands run there and may write
    dir_.write("queries.log", "");
    give_to(log_path(), account_);
  }

  Family family() const { return GetParam(); }
  std::string usr_dir() const { return dir_.path("usr"); }
  std::string log_path() const { return dir_.path("queries.log"); }
  std::string address() const { return loopback_text(family()); }
  std::string log() const { return dir_.read("queries.log"); }

  // The shipped service line with the test's port, account, build and files; the
  // server's arguments after argv[0] are replaced by `args` when given.
  std::string service_line(int port, const std::vector<std::string>* args) const {
    std::vector<std::string> f = shipped_inetd_line();
    if (f.size() < 7) return "";
    f[0] = loopback_endpoint(family(), port);
    f[4] = account_.name;
    if (args) {
      f.resize(7);
      f.insert(f.end(), args->begin(), args->end());
    }
    std::string line;
    const std::string server = runnable_by_anyone(TAPPERDI_BIN, dir_.path());
    for (const auto& field : with_test_paths(f, server, usr_dir(), log_path()))
      line += (line.empty() ? "" : " ") + field;
    return line + "\n";
  }

  // Starts inetd in the foreground (-d) with one service line for tapperdi. Where
  // it can, it runs in a mount namespace of its own with a private /run, so the
  // pid file it writes there cannot touch a system inetd's.
  void start(const std::vector<std::string>* args = nullptr) {
    std::string failure;
    auto argv_for = [&](int port) {
      const std::string line = service_line(port, args);
      if (line.empty()) failure = "no service line in contrib/inetd.conf";
      dir_.write("inetd.conf", line);
      if (private_run_possible())
        return std::vector<std::string>{kUnshare,    "--mount", "--propagation",
                                        "private",   "/bin/sh", "-c",
                                        kPrivateRun, kInetd,    dir_.path("inetd.conf")};
      return std::vector<std::string>{kInetd, "-d", dir_.path("inetd.conf")};
    };
    inetd_ = start_on_free_port(family(), argv_for, dir_.path("inetd.out"), &port_);
    ASSERT_EQ("", failure);
    ASSERT_TRUE(inetd_) << "inetd did not listen; its output:\n" << dir_.read("inetd.out");
  }

  std::string ask(const std::string& query) const { return finger(family(), port_, query); }

  void TearDown() override {
    if (inetd_) {
      EXPECT_TRUE(inetd_->running()) << "inetd ended early:\n" << dir_.read("inetd.out");
      inetd_->stop();
    }
  }

  static constexpr int kCallers = 6;
  TempDir dir_;
  Account account_;
  std::unique_ptr<Daemon> inetd_;
  int port_ = 0;
};

// Every query of the board, one after another: the caller receives the reply
// and nothing else (no banner, no status line, not the command's standard
// error), and the log holds one query line per connection and the command.
TEST_P(InetdFinger, AnswersEachQueryWithTheReplyAlone) {
  start();
  const std::vector<Exchange> exchanges = board_exchanges(address());
  for (const Exchange& x : exchanges) {
    EXPECT_EQ(x.reply, ask(x.query)) << x.name;
  }
  const std::vector<std::string> lines = lines_of(log());
  const std::string host = loopback_host_name(family());
  std::size_t at = 0;
  for (const Exchange& x : exchanges) {
    ASSERT_LT(at, lines.size()) << "log ends before " << x.name << ":\n" << log();
    EXPECT_TRUE(is_query_line(lines[at++], host, address(), x.asked))
        << x.name << ": " << lines[at - 1];
    if (x.runs_command) {
      ASSERT_LT(at, lines.size()) << log();
      EXPECT_EQ("  Executing: " + std::string(kJohnCommand) + ".", lines[at++]) << x.name;
    }
  }
  EXPECT_EQ(at, lines.size()) << "unexpected log lines:\n" << log();
}

// Callers at the same time are served by servers running side by side: each
// meet.USR command waits until all callers' commands have started.
TEST_P(InetdFinger, ServesConcurrentCallersSideBySide) {
  start();
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kCallers; ++i)
    replies.push_back(std::async(std::launch::async, [this] { return ask("meet\r\n"); }));
  for (auto& f : replies) EXPECT_EQ(meet_reply(kCallers), f.get());

  const std::vector<std::string> lines = lines_of(log());
  const std::string host = loopback_host_name(family());
  int queries = 0, commands = 0;
  for (const std::string& line : lines) {
    if (is_query_line(line, host, address(), "meet"))
      ++queries;
    else if (line.rfind("  Executing: : > arrived.", 0) == 0)
      ++commands;
    else
      ADD_FAILURE() << "log line mangled: " << line;
  }
  EXPECT_EQ(kCallers, queries);
  EXPECT_EQ(kCallers, commands);
}

INSTANTIATE_TEST_SUITE_P(Loopback, InetdFinger, testing::Values(Family::v4, Family::v6),
                         [](const auto& info) { return family_name(info.param); });

// Server command lines whose messages would land on the caller's socket under
// inetd (status lines, the usage screen, errors, warnings): the caller gets the
// reply alone, or nothing at all.
struct Quiet {
  const char* name;
  std::vector<std::string> args;  // after argv[0]; "USR", "LOG" and "EMPTY" (a directory
                                  // without files) stand for the test's
  const char* query;
  const char* reply;  // nullptr: john's whole reply
};
const Quiet kQuiet[] = {
    {"UsrPathStatusLine", {"-u", "USR"}, "john\r\n", nullptr},
    {"LogStatusLine", {"-l", "LOG", "-u", "USR"}, "john\r\n", nullptr},
    {"SocketZeroGiven", {"-s", "0", "-u", "USR"}, "john\r\n", nullptr},
    {"UnknownOption", {"-d", "-u", "USR"}, "john\r\n", ""},
    {"SocketNumberMissing", {"-u", "USR", "-s"}, "john\r\n", ""},
    {"LogCannotOpen", {"-u", "USR", "-l", "/nonexistent-dir/queries.log"}, "john\r\n", ""},
    {"NoUnknownUsr", {"-u", "EMPTY"}, "ghost\r\n", ""},
};

class InetdQuiet : public InetdFinger {};

TEST_P(InetdQuiet, CallerGetsNothingButTheReply) {
  dir_.mkdir("empty");
  auto expand = [this](const std::string& a) {
    if (a == "USR") return usr_dir();
    if (a == "LOG") return log_path();
    if (a == "EMPTY") return dir_.path("empty");
    return a;
  };
  for (const Quiet& q : kQuiet) {
    SCOPED_TRACE(q.name);
    std::vector<std::string> args;
    for (const std::string& a : q.args) args.push_back(expand(a));
    start(&args);
    EXPECT_EQ(q.reply ? std::string(q.reply) : john_reply("john", address()), ask(q.query));
    inetd_->stop();
    inetd_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Loopback, InetdQuiet, testing::Values(Family::v4, Family::v6),
                         [](const auto& info) { return family_name(info.param); });

// The Debian finger client, which writes "/W john" and the CR LF apart, against
// the shipped line on the finger port itself: inetd, tapperdi and the client run
// in a network namespace of their own (with its own loopback, so port 79 is
// private) and a pid namespace that ends them all when the script ends.
TEST(InetdFingerClient, LongListingThroughTheFingerPort) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kPidNamespace);
  for (const char* tool : {kInetd, "/usr/bin/finger", "/usr/sbin/ip"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";

  TempDir dir;
  set_mode(dir.path(), 0755);
  write_board(dir.path("usr"), 1);
  std::vector<std::string> f = shipped_inetd_line();
  ASSERT_GE(f.size(), 7u);
  f[0] = "127.0.0.1:" + f[0];
  f[4] = service_account().name;
  f.resize(7);  // no log here: the tests above check it
  f.push_back("-u");
  f.push_back(dir.path("usr"));
  std::string line;
  const std::string server = runnable_by_anyone(TAPPERDI_BIN, dir.path());
  for (const auto& field : with_test_paths(f, server, "", "")) line += field + " ";
  dir.write("inetd.conf", line + "\n");

  const char* script =
      "ip link set lo up || exit 90\n"
      "\"$0\" -d \"$1\" 2>\"$2\" & inetd=$!\n"
      "n=0; until grep -q ': 0100007F:004F 00000000:0000 0A' /proc/net/tcp; do\n"
      "  n=$((n+1)); [ $n -lt 500 ] || { kill $inetd; exit 91; }; sleep 0.02; done\n"
      "finger -l john@127.0.0.1; status=$?\n"
      "kill $inetd; wait $inetd\n"
      "exit $status\n";
  std::vector<std::string> args = {"--net", "--pid", "--fork", "--kill-child"};
  args.insert(args.end(),
              {"/bin/sh", "-c", script, kInetd, dir.path("inetd.conf"), dir.path("inetd.out")});
  RunResult r = run_program(kUnshare, args);
  if (r.status == 90) GTEST_SKIP() << "no loopback in a new network namespace: " << r.err;
  ASSERT_EQ(0, r.status) << r.err << dir.read("inetd.out");
  EXPECT_EQ(john_reply("john", "127.0.0.1"), r.out);
}

}  // namespace
