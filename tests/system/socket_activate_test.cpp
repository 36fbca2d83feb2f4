// tapperdi under systemd socket activation, as tapperdi.socket (Accept=yes) and
// tapperdi@.service start it: systemd-socket-activate --accept listens on a free
// loopback port and starts the service's ExecStart command for each connection,
// with the connection as descriptor 3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "board.h"
#include "support/account.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kActivate[] = "/usr/bin/systemd-socket-activate";
const char kSetpriv[] = "/usr/bin/setpriv";

class SocketActivation : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    if (::access(kActivate, X_OK) != 0)
      GTEST_SKIP() << kActivate << " is missing (Debian package systemd)";
    if (GetParam() == Family::v6 && !have_ipv6_loopback())
      GTEST_SKIP() << "no IPv6 loopback on this machine";
    write_board(dir_.path("usr"), 1);
    dir_.write("queries.log", "");
    if (running_as_root() && ::access(kSetpriv, X_OK) == 0) {
      // As the unit's DynamicUser= would: the server runs unprivileged.
      const Account a = service_account();
      set_mode(dir_.path(), 0755);
      give_to(dir_.path("queries.log"), a);
      as_user_ = {kSetpriv, "--reuid=" + std::to_string(a.uid), "--regid=" + std::to_string(a.gid),
                  "--clear-groups"};
    }
  }
  void TearDown() override {
    if (activate_) activate_->stop();
  }

  void start() {
    const std::vector<std::string> exec =
        with_test_paths(words_of(shipped_unit_value("tapperdi@.service", "ExecStart")),
                        TAPPERDI_BIN, dir_.path("usr"), dir_.path("queries.log"));
    ASSERT_FALSE(exec.empty()) << "no ExecStart= in contrib/tapperdi@.service";
    auto argv_for = [&](int port) {
      std::vector<std::string> argv = {kActivate, "--accept",
                                       "--listen=" + loopback_endpoint(GetParam(), port)};
      argv.insert(argv.end(), as_user_.begin(), as_user_.end());
      argv.insert(argv.end(), exec.begin(), exec.end());
      return argv;
    };
    activate_ = start_on_free_port(GetParam(), argv_for, dir_.path("activate.out"), &port_);
    ASSERT_TRUE(activate_) << "systemd-socket-activate did not listen:\n"
                           << dir_.read("activate.out");
  }

  std::string ask(const std::string& query) const { return finger(GetParam(), port_, query); }

  TempDir dir_;
  std::vector<std::string> as_user_;  // the command that drops root, when the tests run as root
  std::unique_ptr<Daemon> activate_;
  int port_ = 0;
};

// Each query gets its whole reply and nothing else: the server's own output and
// the command's standard error go to the service's journal (here the
// activator's output), and the log names the caller.
TEST_P(SocketActivation, AnswersOnDescriptorThree) {
  start();
  const std::string address = loopback_text(GetParam());
  const std::vector<Exchange> exchanges = board_exchanges(address);
  for (const Exchange& x : exchanges) EXPECT_EQ(x.reply, ask(x.query)) << x.name;

  const std::string host = loopback_host_name(GetParam());
  int queries = 0;
  for (const std::string& line : lines_of(dir_.read("queries.log")))
    if (line.rfind("  Executing: ", 0) != 0) {
      ASSERT_LT(queries, static_cast<int>(exchanges.size())) << line;
      EXPECT_TRUE(is_query_line(line, host, address, exchanges[queries].asked)) << line;
      ++queries;
    }
  EXPECT_EQ(static_cast<int>(exchanges.size()), queries);
  EXPECT_NE(std::string::npos, dir_.read("activate.out").find("to standard error"))
      << "the command's standard error should reach the service's own output";
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketActivation, testing::Values(Family::v4, Family::v6),
                         [](const auto& info) { return family_name(info.param); });

}  // namespace
