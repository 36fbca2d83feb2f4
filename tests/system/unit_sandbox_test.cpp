// The sample .USR files' commands (date, who) still run under the sandbox of the
// shipped systemd units. With no systemd to start the units, each server runs as
// its unit would start it, as far as namespaces and setpriv can rebuild the
// unit's settings: the unprivileged account (DynamicUser=), no new privileges and
// only the unit's capabilities, no home directories (ProtectHome=), a private
// /tmp (PrivateTmp=), only the pseudo devices (PrivateDevices=) and every file
// system read-only but the log directory (ProtectSystem=strict, LogsDirectory=).
// The system call filter and the memory protections need systemd itself; the
// unit checks of systemd-analyze cover them.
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

// Sets up the sandbox in a fresh mount namespace, then runs the server as the
// unit would and asks it for the sample files' replies. Arguments: the sample
// .USR directory, the account's uid and gid, the capabilities to keep (setpriv's
// form, or "" for none), "listen" when the server binds the port itself or
// "activate" when systemd-socket-activate hands it the connection, then the
// server's command line with /mnt/usr for the .USR directory and /mnt/log for
// the log directory.
const char kSandbox[] = R"sh(
samples=$1 uid=$2 gid=$3 caps=$4 how=$5; shift 5
ip link set lo up || exit 90
set -e
mount --make-rprivate /
mount -t tmpfs -o mode=755 tmpfs /mnt
mkdir /mnt/usr /mnt/bin /mnt/log /mnt/dev /mnt/journal
mount -t tmpfs -o mode=700 tmpfs /mnt/journal  # the server's output, as the journal takes it
cp "$samples"/* /mnt/usr/
for p in "$@"; do case $p in /*) [ -f "$p" ] && cp "$p" /mnt/bin/;; esac; done
mount -t tmpfs -o mode=750 tmpfs /mnt/log
chown "$uid:$gid" /mnt/log
for d in /home /root /run/user; do
  [ -d "$d" ] && mount -t tmpfs -o ro,mode=000 tmpfs "$d"
done
mount -t tmpfs tmpfs /tmp
[ -d /var/tmp ] && mount -t tmpfs tmpfs /var/tmp
mount -t tmpfs -o mode=755 tmpfs /mnt/dev
for n in null zero full random urandom tty; do
  touch /mnt/dev/$n && mount --bind /dev/$n /mnt/dev/$n
done
mount --move /mnt/dev /dev
awk '{print $5}' /proc/self/mountinfo | sort -u | while read -r m; do
  case $m in /dev|/dev/*|/proc|/proc/*|/mnt/?*) continue;; esac
  mount -o remount,bind,ro "$m" 2>/dev/null || true
done
if touch /etc/.sandbox-probe 2>/dev/null || touch /mnt/.sandbox-probe 2>/dev/null; then
  echo "the file systems did not become read-only" >&2; exit 95
fi
set +e
for p in "$@"; do case $p in /*) [ -f "/mnt/bin/${p##*/}" ] && p=/mnt/bin/${p##*/};; esac
  set -- "$@" "$p"; shift; done
as_unit="setpriv --reuid=$uid --regid=$gid --clear-groups --no-new-privs"
if [ -n "$caps" ]; then
  as_unit="$as_unit --inh-caps=-all,$caps --ambient-caps=$caps --bounding-set=-all,$caps"
else
  as_unit="$as_unit --inh-caps=-all --bounding-set=-all"
fi
if [ "$how" = activate ]; then
  systemd-socket-activate --accept -l 127.0.0.1:79 $as_unit "$@" >/mnt/journal/server.out 2>&1 &
else
  (cd /mnt/usr && exec $as_unit "$@") >/mnt/journal/server.out 2>&1 &
fi
n=0; until cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | grep -q ':004F [0:]*:0000 0A'; do
  n=$((n+1)); [ $n -lt 500 ] || { cat /mnt/journal/server.out >&2; exit 91; }; sleep 0.02; done
finger @127.0.0.1 || exit 93
echo "--"
finger sysop@127.0.0.1 || exit 94
echo "--"
sed 's/\x1b\[[0-9;]*m//g' /mnt/journal/server.out
echo "--"
cat /mnt/log/queries.log
)sh";

struct Unit {
  const char* file;
  const char* server;
  const char* how;  // see kSandbox
};
void PrintTo(const Unit& u, std::ostream* os) { *os << u.file; }
const Unit kUnits[] = {
    {"tapperd.service", TAPPERD_BIN, "listen"},
    {"tapperdi@.service", TAPPERDI_BIN, "activate"},
};

class UnitSandbox : public testing::TestWithParam<Unit> {};

TEST_P(UnitSandbox, SampleCommandsRun) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kMountNamespace | kPidNamespace);
  for (const char* tool :
       {"/usr/bin/setpriv", "/usr/bin/finger", "/usr/sbin/ip", "/usr/bin/systemd-socket-activate"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";

  const Unit& u = GetParam();
  const std::vector<std::string> exec =
      with_test_paths(words_of(shipped_unit_value(u.file, "ExecStart")), u.server, "/mnt/usr",
                      "/mnt/log/queries.log");
  ASSERT_FALSE(exec.empty()) << u.file;
  const Account account = service_account();
  TempDir dir;
  std::vector<std::string> args = {
      "--net",
      "--pid",
      "--fork",
      "--kill-child",
      "--mount",
      "--mount-proc",
      "/bin/sh",
      "-c",
      kSandbox,
      "sh",
      SOURCE_DIR "/examples/finger",
      std::to_string(account.uid),
      std::to_string(account.gid),
      setpriv_caps(shipped_unit_value(u.file, "CapabilityBoundingSet")),
      u.how};
  args.insert(args.end(), exec.begin(), exec.end());
  RunResult r = run_program(kUnshare, args);
  if (r.status == 90) GTEST_SKIP() << "no loopback in a new network namespace: " << r.err;
  ASSERT_EQ(0, r.status) << r.out << r.err;

  // The empty query runs date, sysop's reply runs who; both replies are whole, the
  // commands wrote nothing to standard error, and the log took both queries.
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> p(1);
    for (const std::string& line : lines_of(r.out)) {
      if (line == "--")
        p.emplace_back();
      else
        p.back() += line + "\n";
    }
    return p;
  }();
  ASSERT_EQ(4u, parts.size()) << r.out;
  EXPECT_NE(std::string::npos, parts[0].find("Board clock (UTC): 20")) << parts[0];
  EXPECT_NE(std::string::npos, parts[1].find("Login: sysop")) << parts[1];
  EXPECT_NE(std::string::npos, parts[1].find("Who is on the machine right now:")) << parts[1];
  for (const char* trouble : {"denied", "Read-only", "not permitted", "cannot", "No such"})
    EXPECT_EQ(std::string::npos, parts[2].find(trouble)) << "server output:\n" << parts[2];
  int queries = 0;
  for (const std::string& line : lines_of(parts[3]))
    if (line.rfind("  Executing: ", 0) != 0) ++queries;
  EXPECT_EQ(2, queries) << parts[3];
}

INSTANTIATE_TEST_SUITE_P(Shipped, UnitSandbox, testing::ValuesIn(kUnits), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.file; *c && *c != '.'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

}  // namespace
