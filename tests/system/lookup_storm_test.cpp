// tapperd -l among callers whose reverse zones never answer, or answer after 3 s.
// tapperd runs in a private network and mount namespace (unshare): its loopback has
// a 1500-byte MTU, /etc/resolv.conf names a fake name server on 127.0.0.1:53 there
// and /etc/hosts is a small file of the test's (bind mounts). The test joins the
// namespace from a thread of its own, serves the fake name server there and makes
// the callers' connections from addresses of 127.0.0.0/8. A caller from 127.0.0.1
// ("localhost" in the hosts file) must be served with its name before any slow
// zone has answered: the room gives up on a lookup after 5 s, so a name proves
// that its lookup did not wait out the never-answering ones, and no answer yet
// that it did not wait for the late ones. The names tapperd gives are also compared with the C
// library's for the same files and answers (getent, in the same namespaces).
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fakedns.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kNsenter[] = "/usr/bin/nsenter";

const char kHosts[] =
    "127.0.0.1\tlocalhost\n"
    "::1\tlocalhost ip6-localhost ip6-loopback\n"
    "127.0.0.66\tfrom-hosts.example\n"
    "::ffff:127.0.0.67\tmapped.example\n";  // names the IPv4 caller too

// tapperd -l in namespaces of its own, as the file comment says; the child is
// tapperd itself (unshare and the shell exec it).
class NamespacedTapperd {
 public:
  NamespacedTapperd() {
    dir_.write("who.USR", "name $W\n");
    dir_.write("hosts", kHosts);
    dir_.write("resolv.conf", "nameserver 127.0.0.1\n");
    const char* script =
        "dir=$1 tapperd=$2\n"
        "ip link set lo mtu 1500 up || exit 90\n"
        "ip addr add 2001:db8::7/128 dev lo nodad 2>/dev/null\n"
        "mount --bind $dir/resolv.conf /etc/resolv.conf || exit 91\n"
        "mount --bind $dir/hosts /etc/hosts || exit 91\n"
        "cd $dir && exec $tapperd -s 79 -l $dir/query.log\n";
    ChildOptions o;
    o.argv = {kUnshare, "--net", "--mount",   "/bin/bash", "-c",
              script,   "sh",    dir_.path(), TAPPERD_BIN};
    o.descriptors[1] = Descriptor::file(dir_.path("tapperd.out"));
    o.descriptors[2] = Descriptor::file(dir_.path("tapperd.err"));
    child_ = std::make_unique<Child>(o);
    for (int i = 0; i < 500 && child_->running() && !listens_in_namespace_of(child_->pid(), 79);
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~NamespacedTapperd() { child_->stop(SIGTERM); }
  bool listening() { return child_->running() && listens_in_namespace_of(child_->pid(), 79); }
  pid_t pid() const { return child_->pid(); }
  std::string why() {
    return "status " + std::to_string(child_->status()) + ": " + dir_.read("tapperd.err");
  }

 private:
  TempDir dir_;
  std::unique_ptr<Child> child_;
};

bool have_tools() {
  for (const char* tool : {kUnshare, kNsenter, "/usr/sbin/ip", "/bin/bash", "/usr/bin/getent"})
    if (::access(tool, X_OK) != 0) return false;
  return true;
}

// The reply to "who" for a caller from `source`: "name " and its host name as
// tapperd has it; "" when the connection cannot be made.
std::string who(const std::string& source, const std::string& server) {
  int fd = connect_from(source, server, 79);
  if (fd < 0) return "";
  send_bytes(fd, "who\r\n");
  std::string reply = read_reply(fd, 30);
  ::close(fd);
  return reply;
}

struct Storm {
  const char* name;
  int addresses;  // 127.0.0.2 and on, whose zones are slow
  int each;       // connections from each
  int delay_ms;   // of their answers; FakePtr::kNever for none
};

void PrintTo(const Storm& s, std::ostream* os) { *os << s.name; }

const Storm kStorms[] = {
    {"EightNeverAnswer", 8, 1, FakePtr::kNever},
    {"TwoHundredFromFortyNeverAnswer", 40, 5, FakePtr::kNever},
    {"TwoHundredFromFortyAnswerAfter3s", 40, 5, 3000},
};

class LookupStorm : public testing::TestWithParam<Storm> {};

TEST_P(LookupStorm, CallerNamedAtOnceGetsItsName) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kMountNamespace);
  if (!have_tools()) GTEST_SKIP() << "unshare, nsenter, ip, bash or getent is missing";
  const Storm& c = GetParam();
  NamespacedTapperd tapperd;
  if (!tapperd.listening()) {
    std::string why = tapperd.why();
    if (why.find("status 90") == 0) GTEST_SKIP() << "no loopback in a new network namespace";
    FAIL() << why;
  }
  std::vector<FakePtr> rows;
  for (int i = 0; i < c.addresses; ++i)
    rows.push_back({"127.0.0." + std::to_string(2 + i), "slow.example", c.delay_ms});
  std::string reply;
  long long waited_ms = -1;
  int asked = 0, answered = 0;
  ASSERT_TRUE(in_network_namespace(tapperd.pid(), [&] {
    FakeDns dns(rows, 53);
    std::vector<int> callers;
    for (int n = 0; n < c.each; ++n)
      for (int i = 0; i < c.addresses; ++i) {
        int fd = connect_from("127.0.0." + std::to_string(2 + i), "127.0.0.1", 79);
        if (fd >= 0) {
          send_bytes(fd, "x\r\n");
          callers.push_back(fd);
        }
      }
    // Their lookups are out (as many as tapperd sends at once) before the caller comes.
    for (int i = 0; i < 100 && dns.addresses_asked() < c.addresses; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asked = dns.addresses_asked();
    auto t0 = std::chrono::steady_clock::now();
    reply = who("127.0.0.1", "127.0.0.1");
    answered = dns.answers_sent();
    waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    for (int fd : callers) ::close(fd);
  })) << "cannot join tapperd's network namespace";
  std::printf("[ measured ] %s: the named caller waited %lld ms (%d slow addresses asked)\n",
              c.name, waited_ms, asked);
  RecordProperty("waited_ms", std::to_string(waited_ms));
  EXPECT_EQ("name localhost\n", reply) << "waited " << waited_ms << " ms";
  EXPECT_EQ(0, answered) << "served only after " << answered << " slow zones had answered";
}

INSTANTIATE_TEST_SUITE_P(Callers, LookupStorm, testing::ValuesIn(kStorms),
                         [](const auto& info) { return std::string(info.param.name); });

// The names tapperd gives its callers are those the C library gives for the same
// hosts file and name server answers.
TEST(LookupStorm, NamesAreTheCLibrarysNames) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace | kMountNamespace);
  if (!have_tools()) GTEST_SKIP() << "unshare, nsenter, ip, bash or getent is missing";
  NamespacedTapperd tapperd;
  if (!tapperd.listening()) {
    std::string why = tapperd.why();
    if (why.find("status 90") == 0) GTEST_SKIP() << "no loopback in a new network namespace";
    FAIL() << why;
  }
  const std::vector<FakePtr> rows = {
      {"127.0.0.66", "from-dns.example", 0},    {"127.0.0.60", "host-60.Example.org", 0},
      {"127.0.0.61", "under_score.example", 0}, {"2001:db8::7", "v6.example", 0},
      {"127.0.0.63", "-dash.example", 0},       {"127.0.0.64", "sla/sh.example", 0},
      {"127.0.0.65", "sp ace.example", 0},      {"127.0.0.68", "trailing-.example", 0},
  };
  const char* addresses[] = {"127.0.0.1",  "::1",         "127.0.0.66", "127.0.0.60",
                             "127.0.0.61", "2001:db8::7", "127.0.0.62", "127.0.0.63",
                             "127.0.0.64", "127.0.0.65",  "127.0.0.67", "127.0.0.68"};
  ASSERT_TRUE(in_network_namespace(tapperd.pid(), [&] {
    FakeDns dns(rows, 53);
    for (const char* a : addresses) {
      bool v6 = std::string(a).find(':') != std::string::npos;
      std::string from_tapperd = who(a, v6 ? "::1" : "127.0.0.1");
      if (from_tapperd.empty() && v6) continue;  // no IPv6 in the namespace
      RunResult r = run_program(kNsenter, {kNsenter, "-t", std::to_string(tapperd.pid()), "-n",
                                           "-m", "-r", "/usr/bin/getent", "hosts", a});
      // getent in tapperd's namespaces and root (-r: in a chroot, entering the mount
      // namespace alone would put it at the namespace's own root, past the test's files):
      // "ADDRESS NAME ALIASES...", or nothing when there is no name.
      std::string from_c_library = "-Unknown-";
      char name[1100];
      if (r.status == 0 && std::sscanf(r.out.c_str(), "%*s %1099s", name) == 1)
        from_c_library = name;
      EXPECT_EQ("name " + from_c_library + "\n", from_tapperd)
          << a << " (getent: " << r.out << r.err << ")";
    }
  })) << "cannot join tapperd's network namespace";
}

}  // namespace
