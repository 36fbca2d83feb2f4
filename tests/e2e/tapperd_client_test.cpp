// The Debian finger client against tapperd on the finger port (79), which needs root
// and a free port; skipped otherwise.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fingerclient.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

TEST(RealClient, GetsTheRightAnswers) {
  if (!have_command("finger")) GTEST_SKIP() << "the finger client is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "port 79 needs root";
  TempDir dir;
  dir.write("System.USR", "Welcome to the board.\r\n");
  dir.write("bob.USR", "Login: $I\n~Xecho plan from a command\n");
  dir.write("unknown.usr", "No such user.\n");
  FingerServer server(TAPPERD_BIN, {}, dir.path());
  // No "-s": the port of the "finger" service, 79.
  if (!server.start_default(79)) GTEST_SKIP() << "port 79 is in use: " << server.err();
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"bob@127.0.0.1"}, "Login: bob\nplan from a command\n"},
      {{"-l", "bob@127.0.0.1"}, "Login: bob\nplan from a command\n"},  // sends "/W bob"
      {{"@127.0.0.1"}, "Welcome to the board.\n"},
      {{"-l", "@127.0.0.1"}, "Welcome to the board.\n"},  // sends "/W"
      {{"carol@127.0.0.1"}, "No such user.\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_program("finger", c.args);
    EXPECT_EQ(c.out, r.out) << c.args.back();
    EXPECT_EQ(0, r.status);
  }
  EXPECT_TRUE(server.running());
}

}  // namespace
