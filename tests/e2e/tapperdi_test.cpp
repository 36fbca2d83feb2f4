// tapperdi on a connection handed to it as inetd or systemd would: as descriptor 0,
// as descriptor 3 with "-s 3", with its console streams on the connection too.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "support/fingerclient.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

class Inetd : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("bob.USR", "Plain line\nName $I from $w\n~Xecho out\n");
    dir_.write("unknown.usr", "who is that?\n");
    dir_.write("Quit.USR", "bye\n");
  }
  InetdResult ask(const std::vector<std::string>& args, const std::string& query,
                  InetdOptions o = {}) {
    if (o.cwd.empty()) o.cwd = dir_.path();
    return inetd_exchange(TAPPERDI_BIN, args, query, o);
  }
  TempDir dir_;
};

// systemd names the journal stream it gives a service in JOURNAL_STREAM; the shell
// sets it to its own standard output, which both of tapperdi's streams are.
TEST_F(Inetd, MessagesToTheJournalArePlainLinesWithTheirPriority) {
  RunOptions in_dir;
  in_dir.cwd = dir_.path();
  RunResult r = run_program(
      "/bin/sh",
      {"-c",
       "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$0\" -l q.log -u . -s 99 2>&1",
       TAPPERDI_BIN},
      in_dir);
  EXPECT_EQ(
      "<7>Logging queries to file [q.log]\n"
      "<7>.USR path is [.]\n"
      "<3>setsockopt(SO_LINGER): Bad file descriptor\n"
      "<3>getsockname(): Bad file descriptor\n"
      "<3>Recv(): Bad file descriptor\n"
      "<3>tapperdi is started by inetd or systemd for each connection; see tapperdi(8).\n",
      r.out);
  EXPECT_EQ(6, r.status);
  // Another stream than the one named keeps the console's bytes.
  r = run_program("/bin/sh", {"-c", "JOURNAL_STREAM=1:1 exec \"$0\" -s 99", TAPPERDI_BIN}, in_dir);
  EXPECT_EQ(0u, r.out.find("\033[0;37m\033[2J")) << r.out;
  EXPECT_EQ(0u, r.err.find("Recv(): Bad file descriptor\n")) << r.err;
}

// ---- the options, one exchange each

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // "@" in front stands for the test's directory
  int descriptor;                 // the connection's descriptor in tapperdi
  const char* query;
  const char* reply;  // the whole reply
  const char* err;    // standard error ("@" as in args); nullptr: not checked
};

const OptionCase kOptionCases[] = {
    {"AnswersOnDescriptorZeroByDefault",
     {},
     0,
     "bob\r\n",
     "Plain line\nName bob from 127.0.0.1\nout\n",
     ""},
    {"AnswersOnDescriptorThreeWithDashS",
     {"-s", "3"},
     3,
     "bob\r\n",
     "Plain line\nName bob from 127.0.0.1\nout\n",
     nullptr},
    {"SocketNumberWithoutDigitsIsZero", {"-s", "abc"}, 0, "nobody\r\n", "who is that?\n", nullptr},
    {"QuitIsAnsweredLikeAnyName", {}, 0, "Quit\r\n", "bye\n", nullptr},
    // bob.USR of the start directory is not sent.
    {"UsrPathThatCannotBeEnteredAnswersNothing",
     {"-u", "@/no-such-dir"},
     0,
     "bob\r\n",
     "",
     "Warning: Cannot change to .USR path @/no-such-dir!\n"},
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class InetdOption : public Inetd, public testing::WithParamInterface<OptionCase> {
 protected:
  std::string in_dir(std::string text) const {
    if (std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir_.path());
    return text;
  }
};

TEST_P(InetdOption, AnswersAndEndsWithZero) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(in_dir(a));
  InetdOptions o;
  o.descriptor = c.descriptor;
  InetdResult r = ask(args, c.query, o);
  EXPECT_EQ(c.reply, r.reply);
  EXPECT_EQ(0, r.status);
  if (c.err) {
    EXPECT_EQ(in_dir(c.err), r.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, InetdOption, testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Inetd, UsrPathHoldsTheFilesAndIsTheCommandsDirectory) {
  TempDir files;
  files.write("unknown.usr", "from the -u directory\n~Xpwd\n");
  InetdResult r = ask({"-u", files.path()}, "bob\r\n");  // bob.USR lies only in the start directory
  EXPECT_EQ("from the -u directory\n" + files.path() + "\n", r.reply);
  EXPECT_EQ(0, r.status);
}

TEST_F(Inetd, CommandBeginningWithADashIsRunAsACommand) {
  TempDir bin;
  bin.write("-greet", "#!/bin/sh\necho greeted\n");
  ASSERT_EQ(0, ::chmod(bin.path("-greet").c_str(), 0755));
  dir_.write("dash.USR", "~X-greet\n");
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", (bin.path() + ":" + saved).c_str(), 1);  // tapperdi and its shell inherit it
  InetdResult r = ask({}, "dash\r\n");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ("greeted\n", r.reply);
  EXPECT_EQ(0, r.status);
}

TEST_F(Inetd, LogsThePeersAddressAndName) {
  for (Family family : {Family::v4, Family::v6}) {
    const bool ipv6 = family == Family::v6;
    std::string log = dir_.path("q.log");
    InetdOptions o;
    o.query.family = family;
    InetdResult r = ask({"-l", log}, "bob\r\n", o);
    std::string address = ipv6 ? "::1" : "127.0.0.1";
    EXPECT_EQ("Plain line\nName bob from " + address + "\nout\n", r.reply);
    std::regex line(std::string("^") + kCtimeRe + " " + loopback_host_name(family) + " \\(" +
                    (ipv6 ? "::1" : "127\\.0\\.0\\.1") + "\\) bob\n  Executing: echo out\\.\n$");
    std::string text = dir_.read("q.log");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    ::unlink(log.c_str());
  }
}

// Run by hand, tapperdi has no connection: the receive fails, and a line of its own
// after the failure says how the program is started.
TEST_F(Inetd, ADescriptorThatIsNoSocketEndsWithSixAndAHint) {
  const std::string hint =
      "tapperdi is started by inetd or systemd for each connection; see tapperdi(8).\n";
  RunOptions ro;
  ro.cwd = dir_.path();
  ro.input = "bob\r\n";  // standard input is a pipe
  RunResult r = run_program(TAPPERDI_BIN, {}, ro);
  EXPECT_EQ("Recv(): Socket operation on non-socket\n" + hint, r.err);
  EXPECT_EQ(6, r.status);
  RunResult closed = run_program(TAPPERDI_BIN, {"-s", "9"}, ro);
  EXPECT_EQ("Recv(): Bad file descriptor\n" + hint, closed.err);
  EXPECT_EQ(6, closed.status);
}

// Under a classic inetd the console streams are the caller's connection: the caller
// gets the reply and nothing else, not the banner, a status line or a command's errors.
TEST_F(Inetd, ConsoleStreamsOnTheConnectionStayOffIt) {
  dir_.write("err.USR", "~Xecho to-stderr >&2; echo to-stdout\nlast\n");
  InetdOptions o;
  o.streams_on_socket = true;
  InetdResult r = ask({"-b", "-l", dir_.path("q.log"), "-u", dir_.path()}, "err\r\n", o);
  EXPECT_EQ("to-stdout\nlast\n", r.reply);
  EXPECT_EQ(0, r.status);
  TempDir empty;
  InetdResult missing = ask({"-u", empty.path()}, "x\r\n", o);  // no unknown.usr: a warning only
  EXPECT_EQ("", missing.reply);
  EXPECT_EQ(0, missing.status);
}

}  // namespace

namespace {

TEST_F(Inetd, PeerWithoutAnAddressIsLoggedAsZeros) {
  InetdResult r = run_on_socket_pair(TAPPERDI_BIN, {"-l", "q.log"}, "bob\r\n", dir_.path(), 64);
  EXPECT_EQ("Plain line\nName bob from 0.0.0.0\nout\n", r.reply);
  EXPECT_EQ("getsockname(): Address family not supported by protocol\n", r.err);
  EXPECT_TRUE(std::regex_match(
      dir_.read("q.log"),
      std::regex(std::string("^") + kCtimeRe +
                 " -Unknown- \\(0\\.0\\.0\\.0\\) bob\n  Executing: echo out\\.\n$")));
  EXPECT_EQ(0, r.status);
}

// A log at the file size limit (RLIMIT_FSIZE) is a log that cannot be written: the
// warning, and the query answered; the limit's signal never ends the server.
TEST_F(Inetd, LogAtTheFileSizeLimitIsALogThatCannotBeWritten) {
  dir_.write("q.log", std::string(600, 'x') + "\n");  // past ulimit -f 1: 512 bytes
  InetdResult r =
      run_on_socket_pair("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" -l q.log", TAPPERDI_BIN},
                         "bob\r\n", dir_.path(), 0);
  EXPECT_EQ("Plain line\nName bob from 0.0.0.0\nout\n", r.reply);
  EXPECT_EQ(
      "getsockname(): Address family not supported by protocol\n"
      "Warning: Cannot write to log file!\n",
      r.err);
  EXPECT_EQ(0, r.signal);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string(600, 'x') + "\n", dir_.read("q.log"));
}

// Descriptors 0-2 and one more (the log's line, or the information file, which is
// closed once read to its end) leave no room for the pipe's two ends.
TEST_F(Inetd, PipeThatCannotBeMadeRunsNothing) {
  InetdResult r = run_on_socket_pair(TAPPERDI_BIN, {"-l", "q.log"}, "bob\r\n", dir_.path(), 4);
  EXPECT_EQ("Plain line\nName bob from 0.0.0.0\n", r.reply);
  EXPECT_EQ("getsockname(): Address family not supported by protocol\nError opening pipe!\n",
            r.err);
  std::string log = dir_.read("q.log");
  EXPECT_NE(std::string::npos, log.find(" bob\n  Executing: echo out.\nError opening pipe!\n"))
      << log;
  EXPECT_EQ(0, r.status);
}

}  // namespace
