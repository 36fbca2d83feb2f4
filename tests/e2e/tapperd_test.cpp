// tapperd on a free loopback port: whole replies compared byte for byte, the query
// log, the "Quit" rule, real-client shapes and a restart on the same port.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/fingerclient.h"
#include "support/loopback.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

const std::string kName47(47, 'n');
// A 609-byte line: 511 bytes (a template piece), then the rest, which is a command line.
const std::string kLongLine =
    "Q$I" + std::string(508, 'L') + "~Xecho " + std::string(90, 'S') + "\n";

// The sample information files every server of these tests answers from.
void write_files(const TempDir& d) {
  d.write("System.USR", "System file\n");
  d.write("unknown.usr", "No such user.\n");
  d.write("Quit.USR", "Goodbye\n");
  d.write("bob.USR",
          "Plain line\n"
          "~xnot a command\n"
          "Name: $I, from $w as $W\n"
          "Price: $5 each\n"
          "~Xecho command output\n"
          "~Xtrue\n"
          "$Ifoo\n"
          "end\n");
  d.write("JOHN.USR", "John's file\n");
  d.write("dos.USR", "DOS line\r\n~Xecho ran\r\nlast\r\n");  // no CR reaches the shell
  d.write("big.USR", "~Xhead -c 200000 /dev/zero | tr '\\000' x\ndone\n");
  d.write(kName47 + ".USR", "forty-seven\n");
  d.write("long.USR", kLongLine);
  d.write("nolf.USR", "first\n~Xecho last");  // a command line without a line end
  d.write("c:x.USR", "colon file\n");
  d.write("a\\b.USR", "backslash file\n");
  d.write("a/b.USR", "slash file\n");
}

class Tapperd : public testing::Test {
 protected:
  void start(std::vector<std::string> args = {}) {
    write_files(dir_);
    server_ = std::make_unique<FingerServer>(TAPPERD_BIN, std::move(args), dir_.path());
    ASSERT_TRUE(server_->start()) << server_->err();
  }
  std::string ask(const std::string& query, const QueryOptions& o = {}) {
    return finger_query(server_->port(), query, o);
  }
  TempDir dir_;
  std::unique_ptr<FingerServer> server_;
};

const std::string kBobReply =
    "Plain line\n"
    "~xnot a command\n"
    "Name: bob, from 127.0.0.1 as -Unknown-\n"
    "Price: "  // the piece "5 each\n" is no directive and goes, line end and all
    "command output\n"
    "Ifoo\n"
    "end\n";

TEST_F(Tapperd, AnswersEachKindOfQuery) {
  start();
  const struct {
    const char* name;
    std::string query, reply;
  } cases[] = {
      {"plain, template and command lines", "bob\r\n", kBobReply},
      {"empty query", "\r\n", "System file\n"},
      {"unknown name", "nobody\r\n", "No such user.\n"},
      {"slash", "a/b\r\n", "No such user.\n"},
      {"backslash", "a\\b\r\n", "No such user.\n"},
      {"colon", "c:x\r\n", "No such user.\n"},
      {"dot dot", "../bob\r\n", "No such user.\n"},
      {"bare line feed alone", "\n", "No such user.\n"},
      {"bare line feed kept", "bob\n", "No such user.\n"},
      {"name found ignoring case", "john\r\n", "John's file\n"},
      {"48 characters cut to 47", kName47 + "x\r\n", "forty-seven\n"},
      {"line longer than 511", "long\r\n",
       "Qlong" + std::string(508, 'L') + std::string(90, 'S') + "\n"},
      {"CR LF file", "dos\r\n", "DOS line\nran\nlast\n"},
      {"command without line end", "nolf\r\n", "first\nlast\n"},
      {"long listing token", "/W bob\r\n", kBobReply},
      {"long listing token with tab", "/W\tbob\r\n", kBobReply},
      {"long listing token alone", "/W\r\n", "System file\n"},
      {"token joined to a name", "/Wbob\r\n", "No such user.\n"},
      {"bytes after the line feed", "bob\r\nmore", "No such user.\n"},
      {"NUL ends the name", std::string("bob\0/x\r\n", 8), kBobReply},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, ask(c.query)) << c.name;
}

TEST_F(Tapperd, StopsReadingAt512Bytes) {
  start();
  dir_.write(std::string(47, 'z') + ".USR", "z file\n");
  QueryOptions o;
  o.timeout_seconds = 20;  // well within the 30 s a receive would otherwise wait
  EXPECT_EQ("z file\n", ask(std::string(512, 'z'), o));  // no line end, connection left open
}

TEST_F(Tapperd, SendsAllOfALargeCommandOutput) {
  start();
  EXPECT_EQ(std::string(200000, 'x') + "done\n", ask("big\r\n"));
}

TEST_F(Tapperd, QueryInPiecesAndHalfClosed) {
  start();
  QueryOptions pieces;
  pieces.pieces = {"b", "ob", "\r\n"};
  pieces.pause_ms = 300;
  EXPECT_EQ(kBobReply, ask("", pieces));
  QueryOptions no_line_end;
  no_line_end.half_close = true;
  EXPECT_EQ(kBobReply, ask("bob", no_line_end));     // the caller's close ends the query
  EXPECT_EQ("System file\n", ask("", no_line_end));  // closed before sending anything
}

TEST_F(Tapperd, LogsEachQueryWithEscapedControlBytes) {
  start({"-l", "q.log"});
  const std::string host = loopback_host_name(Family::v4);
  EXPECT_EQ("Plain line\n~xnot a command\nName: bob, from 127.0.0.1 as " + host +
                "\nPrice: command output\nIfoo\nend\n",
            ask("bob\r\n"));
  ask("\r\n");
  ask("Quit\n");
  ask("a\x1b[2Jb\x7f\r\n");
  const std::string t = kCtimeRe, peer = " " + host + " \\(127\\.0\\.0\\.1\\) ";
  std::regex expected("^" + t + peer + "bob\n" + "  Executing: echo command output\\.\n" +
                      "  Executing: true\\.\n" + t + peer + "System\n" + t + peer +
                      "Quit\\\\x0a\n" + t + peer + "a\\\\x1b\\[2Jb\\\\x7f\n$");
  std::string log = dir_.read("q.log");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// A command sees the query line and its own line in the log already, and its standard
// error stays on the server's console.
TEST_F(Tapperd, LogIsWrittenBeforeACommandRuns) {
  start({"-l", "q.log"});
  dir_.write("self.USR", "~Xcat q.log; echo oops >&2\n");
  const std::string reply = ask("self\r\n");
  std::regex expected("^" + std::string(kCtimeRe) +
                      " [^ ]+ \\(127\\.0\\.0\\.1\\) self\n"
                      "  Executing: cat q\\.log; echo oops >&2\\.\n$");
  EXPECT_TRUE(std::regex_match(reply, expected)) << reply;
  EXPECT_EQ("oops\n", server_->err());
}

TEST_F(Tapperd, LogThatCannotBeOpenedWarnsAndAnswers) {
  start({"-l", "q.log"});
  ::unlink(dir_.path("q.log").c_str());
  dir_.mkdir("q.log");  // now a directory: cannot be opened for appending
  EXPECT_EQ("System file\n", ask("\r\n"));
  EXPECT_EQ("Warning: Cannot write to log file!\n", server_->err());
}

TEST_F(Tapperd, OnlyAnExactQuitEndsIt) {
  start({"-b"});                            // the beep: nothing on a console that is no terminal
  EXPECT_EQ("Goodbye\n", ask("quit\r\n"));  // Quit.USR found ignoring case, yet no end
  EXPECT_EQ("No such user.\n", ask("Quit\n"));
  EXPECT_TRUE(server_->running());
  EXPECT_EQ("Goodbye\n", ask("Quit\r\n"));
  EXPECT_EQ(0, server_->wait_exit(10));
  EXPECT_EQ(STATUS("Using port " + std::to_string(server_->port()) + "\n")
                STATUS("Beep enabled on finger request.\n") STATUS("Server ended successfully\n"),
            after_banner(server_->out(), "Tapperd", "SERVER"));
}

TEST_F(Tapperd, QuitWithoutQuitFileIsAnsweredFromUnknown) {
  start();
  ::unlink(dir_.path("Quit.USR").c_str());
  EXPECT_EQ("No such user.\n", ask("Quit\r\n"));
  EXPECT_EQ(0, server_->wait_exit(10));
}

TEST_F(Tapperd, CanBeStartedAgainAtOnceOnTheSamePort) {
  start();
  EXPECT_EQ(kBobReply, ask("bob\r\n"));
  EXPECT_EQ("Goodbye\n", ask("Quit\r\n"));
  ASSERT_EQ(0, server_->wait_exit(10));
  FingerServer second(TAPPERD_BIN, {}, dir_.path());
  ASSERT_TRUE(second.start(server_->port())) << second.err();
  EXPECT_EQ(kBobReply, finger_query(second.port(), "bob\r\n"));
}

TEST_F(Tapperd, DirectoryNamedLikeAFileIsNoFile) {
  dir_.mkdir("dir.USR");
  start();
  EXPECT_EQ("No such user.\n", ask("dir\r\n"));
}

// tapperd keeps the files it has read, and sees each change of them by the next
// query: an edit of the same size at once, a file replaced, removed, added under
// another case, and a FIFO put in a file's place.
TEST_F(Tapperd, SeesEachChangeOfTheFilesAtOnce) {
  start();
  const struct {
    const char* name;
    std::function<void()> change;
    const char* query;
    std::string reply;
  } steps[] = {
      {"as it was", [] {}, "john\r\n", "John's file\n"},
      {"same-size edit", [&] { dir_.write("JOHN.USR", "John's plan\n"); }, "john\r\n",
       "John's plan\n"},
      {"replaced",
       [&] {
         dir_.write("john.tmp", "John, replaced\n");
         ASSERT_EQ(0, std::rename(dir_.path("john.tmp").c_str(), dir_.path("JOHN.USR").c_str()));
       },
       "john\r\n", "John, replaced\n"},
      {"removed", [&] { ASSERT_EQ(0, ::unlink(dir_.path("JOHN.USR").c_str())); }, "john\r\n",
       "No such user.\n"},
      {"added in another case", [&] { dir_.write("John.usr", "John again\n"); }, "john\r\n",
       "John again\n"},
      {"a FIFO in its place",
       [&] {
         ASSERT_EQ(0, ::unlink(dir_.path("John.usr").c_str()));
         dir_.fifo("John.usr");
       },
       "john\r\n", "No such user.\n"},
      {"unknown.usr edited", [&] { dir_.write("unknown.usr", "Nobody here.\n"); }, "john\r\n",
       "Nobody here.\n"},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(s.reply, ask(s.query)) << s.name;
  }
}

TEST_F(Tapperd, NoFileAtAllSendsNothing) {
  start();
  ::unlink(dir_.path("unknown.usr").c_str());
  EXPECT_EQ("", ask("nobody\r\n"));
  EXPECT_EQ("Warning: Cannot open unknown.usr!\n", server_->err());
  EXPECT_EQ("System file\n", ask("\r\n"));
}

}  // namespace

namespace {

// "-s" with a leading number takes its low 16 bits, whatever follows the digits.
TEST(TapperdPort, LowSixteenBitsOfTheLeadingNumber) {
  TempDir dir;
  write_files(dir);
  std::unique_ptr<FingerServer> server;
  std::string wide;
  int port = try_free_ports([&](int p) {
    wide = std::to_string(p + 65536) + "x";
    // "-s" given last overrides the helper's
    server = std::make_unique<FingerServer>(TAPPERD_BIN, std::vector<std::string>{"-s", wide},
                                            dir.path());
    return server->start(p);
  });
  ASSERT_NE(0, port) << server->err();
  EXPECT_EQ("System file\n", finger_query(port, "\r\n"));
  EXPECT_EQ(STATUS("Using port " + std::to_string(port) + "\n") STATUS("Using port " + wide + "\n"),
            after_banner(server->out(), "Tapperd", "SERVER"));
}

}  // namespace
