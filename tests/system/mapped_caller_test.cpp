// tapperdi on a dual-stack socket: systemd-socket-activate listens on [::] and hands
// each connection over, so an IPv4 caller arrives as ::ffff:127.0.0.1. It must be
// shown, looked up and logged as the IPv4 caller 127.0.0.1. The activator and the
// client run in a network namespace of their own, so no lookup leaves the machine.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kActivate[] = "/usr/bin/systemd-socket-activate";

TEST(MappedCaller, TapperdiNamesAnIPv4CallerOnADualStackSocketAsOnAnIPv4One) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace);
  for (const char* tool : {kActivate, "/usr/sbin/ip", "/bin/bash"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  TempDir dir;
  write_info_files(dir);
  dir.write("who.USR", "at $w as $W\n");
  const char* script =
      "activate=$1 tapperdi=$2 dir=$3\n"
      "ip link set lo up || exit 90\n"
      "$activate --accept -l '[::]:7979' $tapperdi -s 3 -u $dir -l $dir/query.log \\\n"
      "  >$dir/activate.out 2>&1 & a=$!\n"
      "n=0; until grep -q ':1F2B 0*:0000 0A' /proc/net/tcp6; do\n"
      "  n=$((n+1)); [ $n -lt 250 ] || exit 95; sleep 0.02; done\n"
      "exec 3<>/dev/tcp/127.0.0.1/7979 || exit 93\n"
      "printf 'who\\r\\n' >&3; cat <&3\n"
      "kill $a; wait $a\n"
      "exit 0\n";
  RunResult r = run_program(
      kUnshare, {"--net", "/bin/bash", "-c", script, "sh", kActivate, TAPPERDI_BIN, dir.path()});
  if (r.status == 90 || r.status == 95)
    GTEST_SKIP() << "no loopback or no IPv6 in a new network namespace: " << r.err;
  ASSERT_EQ(0, r.status) << r.out << r.err << dir.read("activate.out");
  const std::string host = loopback_host_name(Family::v4);
  EXPECT_EQ("at 127.0.0.1 as " + host + "\n", r.out);
  std::string log = dir.read("query.log");
  EXPECT_NE(std::string::npos, log.find(" " + host + " (127.0.0.1) who\n")) << log;
  EXPECT_EQ("", forged_log_line(log));
}

}  // namespace
