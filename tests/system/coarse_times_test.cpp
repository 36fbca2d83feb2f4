// tapperd on a file system whose file times tick once a second (ext2 with 128-byte
// inodes), mounted in a private mount namespace: an edit that leaves a file's size as
// it was, in the same second as the query before it, leaves its stamp as it was
// too, and is still seen by the next query.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/fingerclient.h"
#include "support/loopback.h"
#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

TEST(CoarseFileTimes, AnEditInTheSameSecondIsSeen) {
  SKIP_WITHOUT_NAMESPACES(kMountNamespace);
  for (const char* tool : {"/usr/sbin/mkfs.ext2", "/usr/bin/mount"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  TempDir dir;
  dir.mkdir("board");
  RunResult made =
      run_program("/usr/sbin/mkfs.ext2", {"-q", "-I", "128", "-F", dir.path("ext2.img"), "2M"});
  ASSERT_EQ(0, made.status) << made.err;
  const int port = free_port();
  ChildOptions o;
  o.argv = {"/usr/bin/unshare",
            "--mount",
            "sh",
            "-c",
            "mount -o loop \"$1\" \"$2\" && cd \"$2\" && exec \"$3\" -s \"$4\"",
            "sh",
            dir.path("ext2.img"),
            dir.path("board"),
            TAPPERD_BIN,
            std::to_string(port)};
  o.descriptors = {{1, Descriptor::pipe()}, {2, Descriptor::pipe()}};
  Child tapperd(o);
  bool listening = false;
  for (int look = 0; look < 500 && !listening && tapperd.running(); ++look) {
    listening = process_listens(tapperd.pid(), port);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!listening && !tapperd.running()) GTEST_SKIP() << "no loop mount here";
  ASSERT_TRUE(listening);
  // The board as tapperd sees it, inside its namespace.
  const std::string board = "/proc/" + std::to_string(tapperd.pid()) + "/cwd/";
  ASSERT_TRUE(write_file(board + "unknown.usr", "No such user.\n"));
  // Thirty edits in a second or two: most of them in the same second as the query
  // before them, with the same size and so the same stamp.
  for (int i = 0; i < 30; ++i) {
    char plan[16];
    std::snprintf(plan, sizeof plan, "plan %02d\n", i);
    ASSERT_TRUE(write_file(board + "bob.USR", plan));
    EXPECT_EQ(plan, finger_query(port, "bob\r\n")) << "edit " << i;
  }
}

}  // namespace
