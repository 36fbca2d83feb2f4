// tapperdi under a real inetd logs to the system log, each line at its priority:
// the start-up status lines at debug (they say nothing of the caller), warnings at
// warning, errors at err, so a system log that leaves out debug shows one line per
// problem. inetd, tapperdi and the finger client run in namespaces of their own, in
// which /dev/log is a datagram socket of this test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "board.h"
#include "support/account.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kInetd[] = "/usr/sbin/inetd";
const char kUnshare[] = "/usr/bin/unshare";

// Arguments: inetd, its configuration, the test's log socket, a directory for the
// devices. /dev becomes a tmpfs with the pseudo devices (bound in from the real ones
// through that directory before /dev is covered) and /dev/log the test's socket.
const char kScript[] = R"sh(
ip link set lo up || exit 90
set -e
mount --make-rprivate /
for n in null zero full random urandom tty; do
  touch "$4/$n" && mount --bind "/dev/$n" "$4/$n"
done
mount -t tmpfs -o mode=755 tmpfs /dev
for n in null zero full random urandom tty; do
  touch "/dev/$n" && mount --bind "$4/$n" "/dev/$n"
done
touch /dev/log && mount --bind "$3" /dev/log
set +e
"$1" -d "$2" 2>/dev/null & inetd=$!
n=0; until grep -q ': 0100007F:004F 00000000:0000 0A' /proc/net/tcp; do
  n=$((n+1)); [ $n -lt 500 ] || { kill $inetd; exit 91; }; sleep 0.02; done
finger ghost@127.0.0.1; status=$?
sleep 0.2
kill $inetd; wait $inetd
exit $status
)sh";

TEST(InetdSyslog, OneLinePerProblemAtItsPriority) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kMountNamespace | kPidNamespace);
  for (const char* tool : {kInetd, "/usr/bin/finger", "/usr/sbin/ip"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";

  TempDir dir;
  set_mode(dir.path(), 0755);
  dir.mkdir("empty");  // no unknown.usr: every query is a warning
  dir.mkdir("dev");    // the devices the namespace's /dev gets, bound from the real ones

  // The system log as tapperdi reaches it: a datagram socket anyone may write to.
  const std::string sock_path = dir.path("log.sock");
  const int log_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(log_socket, 0);
  struct sockaddr_un sun = {};
  sun.sun_family = AF_UNIX;
  ASSERT_LT(sock_path.size(), sizeof sun.sun_path);
  sock_path.copy(sun.sun_path, sock_path.size());
  ASSERT_EQ(0, ::bind(log_socket, reinterpret_cast<struct sockaddr*>(&sun), sizeof sun));
  ASSERT_EQ(0, ::chmod(sock_path.c_str(), 0666));

  std::vector<std::string> f = {"127.0.0.1:finger",
                                "stream",
                                "tcp",
                                "nowait",
                                service_account().name,
                                runnable_by_anyone(TAPPERDI_BIN, dir.path()),
                                "tapperdi",
                                "-u",
                                dir.path("empty")};
  std::string line;
  for (const std::string& field : f) line += field + " ";
  dir.write("inetd.conf", line + "\n");

  RunResult r = run_program(
      kUnshare, {"--net", "--pid", "--fork", "--kill-child", "--mount", "--mount-proc", "/bin/sh",
                 "-c", kScript, "sh", kInetd, dir.path("inetd.conf"), sock_path, dir.path("dev")});
  if (r.status == 90) GTEST_SKIP() << "no loopback in a new network namespace: " << r.err;
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out) << "the caller gets nothing but the reply, here none";

  // Facility daemon (3): <31> is daemon.debug, <28> daemon.warning, <27> daemon.err.
  std::vector<std::string> entries;
  char buf[2048];
  for (ssize_t n; (n = ::recv(log_socket, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    entries.emplace_back(buf, static_cast<std::size_t>(n));
  ::close(log_socket);
  std::vector<std::string> seen;
  for (const std::string& e : entries) {
    const std::size_t at = e.find(" tapperdi[");
    if (at == std::string::npos) continue;  // inetd's own entries
    const std::size_t text = e.find("]: ", at);
    ASSERT_NE(std::string::npos, text) << e;
    seen.push_back(e.substr(0, e.find('>') + 1) + " " + e.substr(text + 3));
  }
  const std::vector<std::string> expected = {
      "<31> .USR path is [" + dir.path("empty") + "]",
      "<28> Warning: Cannot open unknown.usr!",
  };
  EXPECT_EQ(expected, seen);
}

}  // namespace
