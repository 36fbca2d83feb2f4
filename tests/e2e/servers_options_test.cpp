// The option scan, banners, messages, usage screens and start-up failures of both
// builds, run through pipes and compared byte for byte.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

struct OptionCase {
  const char* name;
  bool inetd;  // tapperdi, else tapperd
  std::vector<std::string> args;
  std::string out;  // after the banner
  std::string err;
  int status;
  int max_files = 0;  // the descriptor limit the program starts under; 0: the test's own
};

// tapperd below its floor of descriptors (a limit of 64; 143 with three streams open).
const std::string kBelowTheFloor =
    "Error: The limit of open files is 64, and tapperd needs 143!\n"
    "Raise the limit (ulimit -n 143, or LimitNOFILE=143 in tapperd's systemd unit) and start "
    "tapperd again.\n";

// clang-format off
const OptionCase kCases[] = {
  // name                         inetd  args                                                        out (after the banner)                                                                                    err                                                       status  files
  {"HelpAlone",                   false, {"-?"},                                                     kUsageTapperd,                                                                                            "",                                                       1},
  {"PortByNumber",                false, {"-s", "79", "-?"},                                         STATUS("Using port 79\n") + kUsageTapperd,                                                                "",                                                       1},
  {"PortByService",               false, {"-s", "finger", "-?"},                                     STATUS("Using finger service\n") + kUsageTapperd,                                                         "",                                                       1},
  {"OptionAsServiceValue",        false, {"-s", "-b", "-?"},                                         STATUS("Using -b service\n") + kUsageTapperd,                                                             "",                                                       1},
  {"MessagesInArgumentOrder",     false, {"-b", "-p", "udp", "-s", "7x", "-s", "80", "-?", "-d"},    STATUS("Beep enabled on finger request.\n") STATUS("Using udp protocol\n") STATUS("Using port 7x\n") STATUS("Using port 80\n") + kUsageTapperd, "", 1},
  {"LogFileTested",               false, {"-l", "q.log", "-?"},                                      STATUS("Logging queries to file [q.log]\n") + kUsageTapperd,                                              "",                                                       1},
  {"MissingService",              false, {"-s"},                                                     kUsageTapperd,                                                                                            RED "Error:  Missing service name!\n\n",                  1},
  {"MissingProtocol",             false, {"-b", "-p"},                                               STATUS("Beep enabled on finger request.\n") + kUsageTapperd,                                              RED "Error:  Missing protocol!\n",                        1},
  {"ProtocolCaseMatters",         false, {"-p", "TCP"},                                              kUsageTapperd,                                                                                            RED "Error: Invalid protocol!  Must be tcp or udp!\n",    1},
  {"MissingLogFile",              false, {"-l"},                                                     kUsageTapperd,                                                                                            RED "Error: logfile not specified!\n",                    1},
  {"LogInMissingDirectory",       false, {"-l", "no/such/dir.log", "-?", "-d"},                      "",                                                                                                       RED "Error: Cannot open logfile no/such/dir.log!\n",      1},
  {"UsrPathUnknownInTapperd",     false, {"-u", "x"},                                                kUsageTapperd,                                                                                            RED "Unknown option -u\n\033[0;37m",                      1},
  {"DebugUnknown",                false, {"-d"},                                                     kUsageTapperd,                                                                                            RED "Unknown option -d\n\033[0;37m",                      1},
  {"DescriptorsBelowTheFloor",    false, {"-s", "79"},                                               STATUS("Using port 79\n"),                                                                                kBelowTheFloor,                                           7,      64},
  {"CaseMatters",                 false, {"-S", "79"},                                               kUsageTapperd,                                                                                            RED "Unknown option -S\n\033[0;37m",                      1},
  {"ValueNotJoined",              false, {"-s79"},                                                   kUsageTapperd,                                                                                            RED "Unknown option -s79\n\033[0;37m",                    1},
  {"InetdHelp",                   true,  {"-?"},                                                     kUsageTapperdi,                                                                                           "",                                                       1},
  {"InetdSocketSilent",           true,  {"-s", "abc", "-s", "3", "-?"},                             kUsageTapperdi,                                                                                           "",                                                       1},
  {"InetdUsrPath",                true,  {"-u", "/srv/finger", "-b", "-?"},                          STATUS(".USR path is [/srv/finger]\n") STATUS("Beep enabled on finger request.\n") + kUsageTapperdi,      "",                                                       1},
  {"InetdLongUsrPathWhole",       true,  {"-u", std::string(300, 'p'), "-?"},                        STATUS(".USR path is [") + std::string(300, 'p') + "]\n" + kUsageTapperdi,                                "",                                                       1},
  {"InetdLogFile",                true,  {"-l", "q.log", "-?"},                                      STATUS("Logging queries to file [q.log]\n") + kUsageTapperdi,                                             "",                                                       1},
  {"InetdMissingSocket",          true,  {"-s"},                                                     kUsageTapperdi,                                                                                           RED "Error: socket number not specified!\n",              1},
  {"InetdMissingUsrPath",         true,  {"-u"},                                                     kUsageTapperdi,                                                                                           RED "Error: .USR path not specified!\n",                  1},
  {"InetdMissingLogFile",         true,  {"-l"},                                                     kUsageTapperdi,                                                                                           RED "Error: logfile not specified!\n",                    1},
  {"InetdLogInMissingDirectory",  true,  {"-l", "no/such/dir.log"},                                  "",                                                                                                       RED "Error: Cannot open logfile no/such/dir.log!\n",      1},
  {"InetdProtocolUnknown",        true,  {"-p", "tcp"},                                              kUsageTapperdi,                                                                                           RED "Unknown option -p\n\033[0;37m",                      1},
  {"InetdDebugUnknown",           true,  {"-d"},                                                     kUsageTapperdi,                                                                                           RED "Unknown option -d\n\033[0;37m",                      1},
};
// clang-format on

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionScan : public testing::TestWithParam<OptionCase> {
 protected:
  // The working directory of the run, so that relative names such as q.log end up here and no case
  // sees another's files.
  TempDir dir_;
};

TEST_P(OptionScan, PrintsAndEndsAsExpected) {
  const OptionCase& c = GetParam();
  RunOptions ro;
  ro.cwd = dir_.path();
  const std::string files = std::to_string(c.max_files);
  if (c.max_files) ro.prefix = {"prlimit", "--nofile=" + files + ":" + files};
  RunResult r = run_program(c.inetd ? TAPPERDI_BIN : TAPPERD_BIN, c.args, ro);
  EXPECT_EQ(c.out,
            after_banner(r.out, c.inetd ? "Tapperdi" : "Tapperd", c.inetd ? "INETD" : "SERVER"));
  EXPECT_EQ(c.err, r.err);
  EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Args, OptionScan, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionScan, LogFileIsCreatedByTheTest) {
  TempDir dir;
  RunOptions ro;
  ro.cwd = dir.path();
  run_program(TAPPERD_BIN, {"-l", "made.log", "-?"}, ro);
  EXPECT_TRUE(dir.exists("made.log"));
  // The run ended at -? before any query, so opening the file for the test has created it but
  // written nothing.
  EXPECT_EQ("", dir.read("made.log"));
}

// Runs tapperd with `args` with both console streams on a terminal under the locale
// C.UTF-8; returns what the terminal received.
std::string run_on_utf8_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  return run_on_terminal(TAPPERD_BIN, args, cwd, "C.UTF-8");
}

// On a UTF-8 terminal the program's own code page 437 marks are shown as UTF-8, while
// a file name or an argument, which is the user's own text, is shown as given; the
// colours are reset at the end.
TEST(OptionScan, Utf8TerminalConvertsOnlyTheMarks) {
  TempDir dir;
  // The unknown option ends the run, so one call shows the user's own bytes twice: in a status
  // message and in an error.
  std::string seen = run_on_utf8_terminal({"-l", "caf\xC3\xA9.log", "-\xC3\xBC"}, dir.path());
  EXPECT_NE(std::string::npos, seen.find("Tapperd v1.05\xC3\x9F\033[1;34m")) << seen;  // beta
  // Both streams share the terminal, so the error stands between the status message and the usage
  // screen. The mark arrives as the three bytes E2 96 A0, while the C3 A9 of the file name stays
  // as it was typed.
  const std::string after = "\033[0;32m\xE2\x96\xA0" WHITE_BLANK
                            "Logging queries to file [caf\xC3\xA9.log]\n" RED
                            "Unknown option -\xC3\xBC\n\033[0;37m" +
                            kUsageTapperd + RESET;
  // If the output were shorter, the subtraction below would wrap round and substr would throw
  // instead of reporting a failure.
  ASSERT_GE(seen.size(), after.size()) << seen;
  EXPECT_EQ(after, seen.substr(seen.size() - after.size()));
}

// Start-up failures of tapperd that follow the option scan.
TEST(ListenerStart, UnknownServiceEndsWithMinusOne) {
  RunResult r = run_program(TAPPERD_BIN, {"-s", "no-such-service-here"});
  // The scan accepts any service name and reports it; the lookup fails only afterwards, so this
  // line is still printed.
  EXPECT_EQ(STATUS("Using no-such-service-here service\n"),
            after_banner(r.out, "Tapperd", "SERVER"));
  EXPECT_EQ("Error:  Service no-such-service-here is not available!\n", r.err);
  // An exit status keeps only the low eight bits, so -1 is seen as 255.
  EXPECT_EQ(255, r.status);
}

TEST(ListenerStart, UdpLooksUpTheUdpEntry) {
  // A standard services database has "finger" for tcp only.
  RunResult r = run_program(TAPPERD_BIN, {"-s", "finger", "-p", "udp"});
  EXPECT_EQ("Error:  Service finger is not available!\n", r.err);
  EXPECT_EQ(255, r.status);
}

TEST(ListenerStart, PortInUseFailsToBind) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // All zero but for the family: any address, and port 0, for which the kernel picks a free port
  // at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a));
  // On Linux a listening socket keeps others from binding the port even if they set SO_REUSEADDR.
  // It must stay open until tapperd has ended.
  ASSERT_EQ(0, ::listen(holder, 1));
  // Replaces the 0 in a with the port actually given, in network byte order, hence ntohs below.
  ASSERT_EQ(0, ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len));
  std::string port = std::to_string(ntohs(a.sin_port));
  RunResult r = run_program(TAPPERD_BIN, {"-s", port});
  ::close(holder);
  EXPECT_EQ("Bind(): Address already in use\nError binding a socket!\n", r.err);
  EXPECT_EQ(3, r.status);
}

}  // namespace
