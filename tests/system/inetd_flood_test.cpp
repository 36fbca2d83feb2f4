// tapperdi under a private inetd on a free loopback port against a flood of
// connections opened and closed at once: the service must go on answering, and its
// query log must hold only lines tapperdi wrote.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fingerclient.h"
#include "support/hostile.h"
#include "support/tempdir.h"

namespace {

constexpr const char* kInetd = "/usr/sbin/inetd";

class TapperdiHostile : public testing::Test {
 protected:
  void SetUp() override { write_info_files(dir_); }
  TempDir dir_;
};

TEST_F(TapperdiHostile, UnderInetdAThousandConnectionsOpenedAndClosedLeaveTheServiceAnswering) {
  if (::access(kInetd, X_OK) != 0) GTEST_SKIP() << kInetd << " is not installed";
  int port = 0;
  std::unique_ptr<Daemon> inetd = start_private_inetd(
      kInetd, dir_.path(), TAPPERDI_BIN, {"-u", dir_.path(), "-l", dir_.path("query.log")}, &port);
  ASSERT_TRUE(inetd) << dir_.read("inetd.out");
  open_and_close(port, 4, 250);  // as fast as the system takes them
  QueryOptions o;
  o.timeout_seconds = 30;
  EXPECT_EQ(kBobReply, finger_query(port, "bob\r\n", o));
  EXPECT_TRUE(inetd->running());
  EXPECT_EQ("", forged_log_line(dir_.read("query.log"))) << dir_.read("query.log");
}

}  // namespace
