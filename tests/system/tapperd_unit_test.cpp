// tapperd as tapperd.service starts it: the unit's ExecStart= in its
// WorkingDirectory=, as an unprivileged user holding only the unit's
// AmbientCapabilities=, on the finger port itself. The server, the Debian finger
// client and the script that drives them run in network and pid namespaces of
// their own, so port 79 is private to the test and nothing outlives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "board.h"
#include "support/account.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";

TEST(TapperdService, ServesTheFingerPortUnprivilegedUntilQuit) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kPidNamespace);
  for (const char* tool : {"/usr/bin/setpriv", "/usr/bin/finger", "/usr/sbin/ip"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";

  TempDir dir;
  set_mode(dir.path(), 0755);
  write_board(dir.path("usr"), 1);
  const Account account = service_account();
  dir.write("queries.log", "");
  give_to(dir.path("queries.log"), account);

  const std::vector<std::string> exec =
      with_test_paths(words_of(shipped_unit_value("tapperd.service", "ExecStart")), TAPPERD_BIN,
                      dir.path("usr"), dir.path("queries.log"));
  const std::vector<std::string> workdir = with_test_paths(
      words_of(shipped_unit_value("tapperd.service", "WorkingDirectory")), "", dir.path("usr"), "");
  const std::string caps =
      setpriv_caps(shipped_unit_value("tapperd.service", "AmbientCapabilities"));
  ASSERT_FALSE(exec.empty());
  ASSERT_EQ(1u, workdir.size());
  ASSERT_NE("", caps);

  const char* script =
      "out=$1 dir=$2 uid=$3 gid=$4 caps=$5; shift 5\n"
      "ip link set lo up || exit 90\n"
      "cd \"$dir\" || exit 92\n"
      "setpriv --reuid=$uid --regid=$gid --clear-groups --inh-caps=$caps --ambient-caps=$caps \\\n"
      "  \"$@\" >\"$out\" 2>&1 & server=$!\n"
      "n=0; until grep -q ': 0*:004F 0*:0000 0A' /proc/net/tcp /proc/net/tcp6; do\n"
      "  n=$((n+1)); [ $n -lt 500 ] || exit 91; sleep 0.02; done\n"
      "finger john@127.0.0.1 || exit 93\n"
      "finger Quit@127.0.0.1 || exit 94\n"
      "wait $server; echo \"tapperd ended with $?\"\n";
  std::vector<std::string> args = {"--net",
                                   "--pid",
                                   "--fork",
                                   "--kill-child",
                                   "/bin/sh",
                                   "-c",
                                   script,
                                   "sh",
                                   dir.path("tapperd.out"),
                                   workdir[0],
                                   std::to_string(account.uid),
                                   std::to_string(account.gid),
                                   caps};
  args.insert(args.end(), exec.begin(), exec.end());
  RunResult r = run_program(kUnshare, args);
  if (r.status == 90) GTEST_SKIP() << "no loopback in a new network namespace: " << r.err;
  ASSERT_EQ(0, r.status) << r.out << r.err << dir.read("tapperd.out");
  EXPECT_EQ(
      john_reply("john", "127.0.0.1") + "Nobody called Quit here.\n" + "tapperd ended with 0\n",
      r.out);
  EXPECT_NE(std::string::npos, dir.read("tapperd.out").find("Server ended successfully"));

  const std::vector<std::string> log = lines_of(dir.read("queries.log"));
  const std::string host = loopback_host_name(Family::v4);
  ASSERT_EQ(3u, log.size()) << dir.read("queries.log");
  EXPECT_TRUE(is_query_line(log[0], host, "127.0.0.1", "john")) << log[0];
  EXPECT_TRUE(is_query_line(log[2], host, "127.0.0.1", "Quit")) << log[2];
}

// Any local process can end tapperd with "Quit", so the unit starts it again after
// any end, and slowly enough that no run of Quit queries reaches systemd's start
// limit (which would leave the server stopped): the limit's burst of starts must
// take longer than its interval.
TEST(TapperdService, RestartsAfterAnyEndBelowTheStartLimit) {
  EXPECT_EQ("always", shipped_unit_value("tapperd.service", "Restart"));
  const auto seconds = [](std::string value, double fallback) {
    if (value.empty()) return fallback;
    double scale = 1;
    if (value.size() > 2 && value.compare(value.size() - 2, 2, "ms") == 0) {
      scale = 0.001;
      value.resize(value.size() - 2);
    } else if (value.back() == 's') {
      value.pop_back();
    }
    return std::stod(value) * scale;
  };
  // systemd's defaults: 100 ms between restarts, 5 starts in 10 s.
  const double delay = seconds(shipped_unit_value("tapperd.service", "RestartSec"), 0.1);
  const double interval =
      seconds(shipped_unit_value("tapperd.service", "StartLimitIntervalSec"), 10);
  const std::string burst_value = shipped_unit_value("tapperd.service", "StartLimitBurst");
  const int burst = burst_value.empty() ? 5 : std::stoi(burst_value);
  EXPECT_GT(delay * (burst - 1), interval)
      << burst << " starts " << delay << " s apart fit in the start limit's " << interval << " s";
}

}  // namespace
