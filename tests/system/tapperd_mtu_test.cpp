// tapperd on a loopback with the internet's 1500-byte MTU (a private network
// namespace), where the kernel's buffers fill as they do across a real network:
// callers that ask for a 1 MiB reply (ANSI art, a long listing) and read none of it
// must hold no one up. (A reply of a few hundred KiB still fits the buffers of a caller
// and the server there; the machine's own loopback, with its 64 KiB MTU, takes a
// megabyte and more.)
// ORVEX_TAPPERD_UNDER_TEST names another tapperd to measure (an earlier build).
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kIp[] = "/usr/sbin/ip";

const char* tapperd_under_test() {
  const char* other = std::getenv("ORVEX_TAPPERD_UNDER_TEST");
  return other && *other ? other : TAPPERD_BIN;
}

TEST(TapperdAt1500Bytes, NonReadersOfALargeReplyHoldNobody) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace);
  if (::access(kIp, X_OK) != 0) GTEST_SKIP() << kIp << " is missing";
  TempDir dir;
  std::string plan;
  while (plan.size() < 1024 * 1024) plan += "A plan long enough to fill the kernel's buffers.\n";
  dir.write("plan.USR", plan);
  dir.write("bob.USR", "Login: bob\n");
  ChildOptions o;
  o.argv = {kUnshare,
            "--net",
            "/bin/bash",
            "-c",
            "ip link set lo mtu 1500 up || exit 90; cd \"$1\" && exec \"$2\" -s 79",
            "sh",
            dir.path(),
            tapperd_under_test()};
  o.descriptors[2] = Descriptor::file(dir.path("tapperd.err"));
  Child tapperd(o);
  for (int i = 0; i < 500 && tapperd.running() && !listens_in_namespace_of(tapperd.pid(), 79); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!tapperd.running() && tapperd.status() == 90)
    GTEST_SKIP() << "no loopback in a new namespace";
  ASSERT_TRUE(listens_in_namespace_of(tapperd.pid(), 79)) << dir.read("tapperd.err");

  std::string reply;
  double waited = -1;
  ASSERT_TRUE(in_network_namespace(tapperd.pid(), [&] {
    std::vector<int> stalled;  // five callers that ask for the plan and never read it
    for (int i = 0; i < 5; ++i) {
      int fd = connect_from("127.0.0." + std::to_string(2 + i), "127.0.0.1", 79);
      if (fd >= 0) send_bytes(fd, "plan\r\n");
      stalled.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = std::chrono::steady_clock::now();
    int fd = connect_from("127.0.0.10", "127.0.0.1", 79);
    send_bytes(fd, "bob\r\n");
    reply = read_reply(fd, 200);
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    for (int s : stalled)
      if (s >= 0) ::close(s);
  })) << "cannot join tapperd's network namespace";
  std::printf("[ wait     ] at a 1500-byte MTU, a real caller waited %.3f s\n", waited);
  EXPECT_EQ("Login: bob\n", reply);
  EXPECT_LT(waited, 1.0);
  tapperd.stop(SIGTERM);
}

}  // namespace
