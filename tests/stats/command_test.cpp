// orvstats_main in-process: every way a run ends short of an abnormal end comes back
// to the caller with the program's exit status (the usage screen, a missing user
// file, a command line not understood, a whole run), which is what lets the program
// be run in-process at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "run.h"
#include "support/tempdir.h"
#include "userrecord.h"

namespace {

TEST(OrvstatsMain, ReturnsWhereTheProgramWouldExit) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the program name
    bool users;                     // the board has a user file
    int32_t wants;                  // Wants afterwards
    bool report;                    // TTCL.TXT was written
    int status;
  } cases[] = {
      {"no arguments: usage", {}, true, 0, false, 0},
      {"usage mid-line: no flag after it", {"-C", "-h", "-M"}, true, report_bit::TTCL, false, 0},
      {"no report asked for: usage", {"-x"}, true, 0, false, 2},
      {"no user file", {"-C"}, false, report_bit::TTCL, false, 1},
      {"a whole run", {"-C"}, true, report_bit::TTCL, true, 0},
      {"a whole run, a flag not understood", {"-Cx"}, true, report_bit::TTCL, true, 2},
  };
  for (const auto& c : cases) {
    TempDir bbs;
    bbs.write("ORVSTATS.CFG", "SYSOP Joe Sysop\n");
    if (c.users) bbs.write("users.", UserRecord().name("Ann").numcalls(3).bytes());
    bbs.enter();
    std::vector<std::string> args = {"orvstats"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Wants = 0;
    ConfigFile = "ORVSTATS.CFG";

    EXPECT_EQ(c.status, orvstats_main(int(args.size()), argv.data())) << c.name;
    EXPECT_EQ(c.wants, Wants) << c.name;
    EXPECT_EQ(c.report, bbs.exists("TTCL.TXT")) << c.name;
    bbs.leave();
  }
  Wants = 0;
}

}  // namespace
