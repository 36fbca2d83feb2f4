// What a sysop meets on the first run, as root: tapperd on the finger port without
// the right to bind it names the right on a line of its own. The server runs in a
// network namespace of its own (where ports below 1024 need the right, whatever the
// machine says), so the machine's port 79 is never touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/texts.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kSetpriv[] = "/usr/bin/setpriv";

TEST(FirstRun, PrivilegedPortRefusedNamesTheRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  for (const char* tool : {kUnshare, kSetpriv})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  const struct {
    std::vector<std::string> args;
    std::string status_line;
  } cases[] = {
      {{"-s", "79"}, STATUS("Using port 79\n")},
      {{}, ""},  // the finger service: port 79
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"--net", kSetpriv, "--bounding-set", "-net_bind_service",
                                     TAPPERD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(kUnshare, argv);
    EXPECT_EQ(c.status_line, after_banner(r.out, "Tapperd", "SERVER"));
    EXPECT_EQ("Bind(): Permission denied\nError binding a socket!\n"
              "Port 79 is below 1024: binding it needs root or CAP_NET_BIND_SERVICE; see tapperd(8).\n",
              r.err);
    EXPECT_EQ(3, r.status);
  }
}

}  // namespace
