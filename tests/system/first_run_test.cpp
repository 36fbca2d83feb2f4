// What a sysop meets on the first run, as root. tapperd on the finger port without
// the right to bind it names the right on a line of its own; the server runs in a
// network namespace of its own (where ports below 1024 need the right, whatever the
// machine says), so the machine's port 79 is never touched. tests/install-deps
// names each missing package and why, and asks before it installs at a terminal;
// it runs against stand-ins for dpkg-query and apt-get, in a mount namespace with
// an empty /usr/sbin of its own (where it puts its policy-rc.d), so the machine's
// packages stay as they are. tests/list-skipped, which ends tests/run, names each
// skipped test and its reason.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/namespaces.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kSetpriv[] = "/usr/bin/setpriv";

TEST(FirstRun, PrivilegedPortRefusedNamesTheRight) {
  SKIP_WITHOUT_NAMESPACES(kNetworkNamespace);
  if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is missing";
  // clang-format off
  const struct {
    std::vector<std::string> args;
    std::string status_line;
  } cases[] = {
      {{"-s", "79"}, STATUS("Using port 79\n")},
      {{}, ""},  // the finger service: port 79
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"--net", kSetpriv, "--bounding-set", "-net_bind_service",
                                     TAPPERD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(kUnshare, argv);
    EXPECT_EQ(c.status_line, after_banner(r.out, "Tapperd", "SERVER"));
    EXPECT_EQ(
        "Bind(): Permission denied\nError binding a socket!\n"
        "Port 79 is below 1024: binding it needs root or CAP_NET_BIND_SERVICE; see tapperd(8).\n",
        r.err);
    EXPECT_EQ(3, r.status);
  }
}

// ---- tests/install-deps

// dpkg-query says the packages named in MISSING are not installed; apt-get writes its
// arguments to APT_LOG.
const char kDpkgQuery[] =
    "#!/bin/sh\n"
    "for p; do :; done\n"
    "case \" $MISSING \" in *\" $p \"*) exit 1 ;; esac\n"
    "printf 'install ok installed'\n";
const char kAptGet[] = "#!/bin/sh\necho \"$*\" >>\"$APT_LOG\"\n";

const char kList[] =
    "The tests need these Debian packages, which this machine lacks:\n"
    "  faketime         report runs on fixed dates\n"
    "  finger           the real finger client against both servers\n";
const char kQuestion[] = "Install them now with apt-get? [y/N] ";
const char kNotInstalled[] =
    "Nothing installed. Install them yourself with\n"
    "  apt-get install --no-install-recommends faketime finger\n"
    "or let tests/run do it: tests/run -y\n";
const char kInstalling[] = "Installing them with apt-get.\n";
const char kInstalled[] = "update -qq\ninstall -y -qq --no-install-recommends faketime finger\n";

struct DepsCase {
  const char* name;
  std::vector<std::string> args;
  bool terminal;      // standard input and output on a terminal, else pipes
  const char* typed;  // the answer typed
  const char* ci;     // CI's value; nullptr: unset
  const char* missing;
  std::string out;
  const char* apt;  // what apt-get was asked
  int status;
};

// clang-format off
const DepsCase kDeps[] = {
    {"AsksAndStopsOnNo",           {},     true,  "n\n", nullptr, "faketime finger", std::string(kList) + kQuestion + kNotInstalled, "", 1},
    {"AsksAndInstallsOnYes",       {},     true,  "y\n", nullptr, "faketime finger", std::string(kList) + kQuestion + kInstalling, kInstalled, 0},
    {"NoQuestionWithDashY",        {"-y"}, true,  "",    nullptr, "faketime finger", std::string(kList) + kInstalling, kInstalled, 0},
    {"NoQuestionUnderCi",          {},     true,  "",    "true",  "faketime finger", std::string(kList) + kInstalling, kInstalled, 0},
    {"NoQuestionWithoutATerminal", {},     false, "",    nullptr, "faketime finger", std::string(kList) + kInstalling, kInstalled, 0},
    {"NothingMissingSaysNothing",  {},     true,  "",    nullptr, "",                "", "", 0},
};
// clang-format on

void PrintTo(const DepsCase& c, std::ostream* os) { *os << c.name; }

class InstallDeps : public testing::TestWithParam<DepsCase> {};

TEST_P(InstallDeps, NamesEachPackageAndAsksAtATerminal) {
  SKIP_WITHOUT_NAMESPACES(kMountNamespace);
  const DepsCase& c = GetParam();
  TempDir dir;
  dir.write("bin/dpkg-query", kDpkgQuery);
  dir.write("bin/apt-get", kAptGet);
  dir.write("apt.log", "");
  for (const char* stub : {"bin/dpkg-query", "bin/apt-get"})
    ASSERT_EQ(0, run_program("chmod", {"+x", dir.path(stub)}).status);
  RunOptions o;
  o.input = c.typed;
  o.setenv = {"PATH=" + dir.path("bin") + ":/usr/bin:/bin", "MISSING=" + std::string(c.missing),
              "APT_LOG=" + dir.path("apt.log")};
  if (c.ci)
    o.setenv.push_back(std::string("CI=") + c.ci);
  else
    o.unsetenv = {"CI"};
  std::vector<std::string> args = {"--mount", "sh",
                                   "-c",      "mount -t tmpfs tmpfs /usr/sbin && exec \"$@\"",
                                   "sh",      SOURCE_DIR "/tests/install-deps"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run_merged(kUnshare, args, o, c.terminal);
  EXPECT_EQ(c.out, r.out);
  EXPECT_EQ(c.apt, dir.read("apt.log"));
  EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, InstallDeps, testing::ValuesIn(kDeps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tests/list-skipped: the lines tests/run ends with, from ctest's JUnit report.

// A report as ctest writes it: a test that passed, a parameterized one skipped with a
// message of two lines holding XML's escapes, one skipped without a message.
const char kReport[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<testsuite name=\"build\" tests=\"3\" failures=\"0\" disabled=\"0\" skipped=\"2\">\n"
    "\t<testcase name=\"Kit.Passes\" classname=\"Kit.Passes\" time=\"0.01\" status=\"run\">\n"
    "\t\t<system-out>[ RUN      ] Kit.Passes\n[       OK ] Kit.Passes (0 ms)\n</system-out>\n"
    "\t</testcase>\n"
    "\t<testcase name=\"Rows/Kit.Skips/Net  # GetParam() = Net\" classname=\"Rows/Kit.Skips/Net\" "
    "time=\"0.01\" status=\"notrun\">\n"
    "\t\t<skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/>\n"
    "\t\t<system-out>[ RUN      ] Rows/Kit.Skips/Net\n"
    "tests/system/kit_test.cpp:12: Skipped\n"
    "no private &lt;network&gt; &amp; &quot;mount&quot; namespaces here: unshare: refused\n"
    "by the kernel\n"
    "\n"
    "[  SKIPPED ] Rows/Kit.Skips/Net (0 ms)\n"
    "</system-out>\n"
    "\t</testcase>\n"
    "\t<testcase name=\"Kit.SkipsSilently\" classname=\"Kit.SkipsSilently\" time=\"0\" "
    "status=\"notrun\">\n"
    "\t\t<skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/>\n"
    "\t\t<system-out>[ RUN      ] Kit.SkipsSilently\ntests/system/kit_test.cpp:20: Skipped\n\n"
    "[  SKIPPED ] Kit.SkipsSilently (0 ms)\n</system-out>\n"
    "\t</testcase>\n"
    "</testsuite>\n";

TEST(ListSkipped, OneLinePerSkippedTestAndItsReason) {
  TempDir dir;
  dir.write("report.xml", kReport);
  RunResult r = run_program(SOURCE_DIR "/tests/list-skipped", {dir.path("report.xml")});
  EXPECT_EQ(
      "2 tests were skipped:\n"
      "  Rows/Kit.Skips/Net: no private <network> & \"mount\" namespaces here: unshare: refused "
      "by the kernel\n"
      "  Kit.SkipsSilently: (no reason given)\n",
      r.out);
  EXPECT_EQ(0, r.status);
  // None skipped: a line that says so.
  std::string passed = kReport;
  passed = passed.substr(0, passed.find("\t<testcase name=\"Rows")) + "</testsuite>\n";
  dir.write("passed.xml", passed);
  EXPECT_EQ("No test was skipped.\n",
            run_program(SOURCE_DIR "/tests/list-skipped", {dir.path("passed.xml")}).out);
}

}  // namespace
