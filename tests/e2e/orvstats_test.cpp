// orvstats end to end: the program run in a temporary BBS directory, its flags,
// usage screen, banner, failures and whole top-ten report files byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/pages.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"
#include "userrecord.h"

namespace {

const std::string kBanner =
    "\n\nOrvexBBS User Statistics Generator!\n"
    "By the OrvexBBS tools project\n"
    "Version 0.007 - 30th December 1995\n" +
    kRule + "\n\n";
const char kAnnounceDk[] = "Generating Report: Top Ten Downloaders by Kbyte\n";
const char kAnnounceDn[] = "Generating Report: Top Ten Downloaders by Number\n";
const char kAnnounceUk[] = "Generating Report: Top Ten Uploaders by Kbyte\n";
const char kAnnounceUn[] = "Generating Report: Top Ten Uploaders by Number\n";
const char kAnnounceCl[] = "Generating Report: Top Ten Callers\n";
const char kAnnounceMp[] = "Generating Report: Top Ten Message Posters\n";
const char kAnnounceTl[] = "Generating Report: Top Ten Time Leeches\n";

// A configuration that names the sysop and leaves everything else at its default.
const char kPlainConfig[] = "SYSOP The Sysop\nBBSNAME Test Board\n";

// The usage screen: a blank line, then 20 lines padded to 72 characters.
std::string Usage() {
  const char* lines[] = {" OrvexBBS User Statistics Generator",
                         "",
                         " Usage:",
                         "",
                         "    ORVSTATS [flags] @[Config File]",
                         "",
                         " Where:",
                         "    flags: (initiated by a hypen (-))",
                         "      -D[k|n] Top Ten Downloaders by Kbyte | Number",
                         "      -U[k|n] Top Ten Uploaders by Kbyte | Number",
                         "      -C      Top Ten Callers",
                         "      -T      Top Ten Time Leeches        -W   Twit/Moron List",
                         "      -M      Top Ten Message Posters     -I   Birthday List",
                         "      -B      Number Of calls Breakdown   -P   Computer Breakdown",
                         "      -O      Other Miscellaneous Stats   -G   User Group Breakdown",
                         "      -*      Generate All Stats          -L   User List",
                         "      -[h|?]  This Screen                 -A   Age Breakdown",
                         "",
                         " Note:",
                         "    - Case IS important"};
  std::string usage = "\n";
  for (const char* line : lines) {
    std::string l = line;
    usage += l + std::string(72 - l.size(), ' ') + "\n";
  }
  return usage;
}

// `text` with every byte 0xC4 (the rule line's mark) in UTF-8, as a terminal gets it.
std::string utf8_rule(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\xC4' ? std::string("\xE2\x94\x80") : std::string(1, c);
  return out;
}

using Rows = std::vector<std::pair<std::string, long>>;

// The colour codes and output type a report is written with.
struct Style {
  std::string type;  // "ANSI" or "ORVEX"
  std::string text, line, name, data;
};
const Style kDefaultAnsi{"ANSI", ESC "[0m", ESC "[0m", ESC "[0m", ESC "[0m"};

// A whole top-ten report file as it must be written: DOS line ends, the rule lines,
// ten rows (missing rows blank with 0), "{PC" at the very end.
std::string TopTenPage(const Style& s, const std::string& bbsname, const std::string& title,
                       Rows rows, const std::string& unit) {
  std::string body = s.text + "        #                     User Name                    Total\n";
  body += s.line + kRule + "\n";
  rows.resize(10);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    char rank[32], name[64], value[32];
    std::snprintf(rank, sizeof rank, "      %3zu     ", r + 1);
    std::snprintf(name, sizeof name, "%-40s", rows[r].first.c_str());
    std::snprintf(value, sizeof value, "%10ld", rows[r].second);
    body += s.text + rank + s.name + name + s.data + value + s.text + " " + unit + "\n";
  }
  return dos(
      report_page({s.type == "ANSI" ? ESC "[2J" : "{CS", s.text, s.line}, bbsname, title, body));
}

class OrvstatsTest : public testing::Test {
 protected:
  void SetUp() override {
    bbs_.write("ORVSTATS.CFG", kPlainConfig);
    bbs_.write("users.", "");
  }
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = bbs_.path();
    return run_program(ORVSTATS_BIN, args, options);
  }
  void Users(const std::vector<UserRecord>& records, const std::string& tail = "") {
    std::string bytes;
    for (const auto& r : records) bytes += r.bytes();
    bbs_.write("users.", bytes + tail);
  }
  TempDir bbs_;
};

TEST_F(OrvstatsTest, UsageScreenByteForByte) {
  const std::vector<std::vector<std::string>> asks = {
      {}, {"-?"}, {"-h"}, {"-C", "-?"}, {"-Ch"}, {"-?C", "-Dk"}, {"-*", "@X.CFG", "-h"}};
  for (const auto& args : asks) {
    RunResult r = Run(args);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(Usage(), r.err) << shown;
    EXPECT_EQ("", r.out) << shown;  // no banner, nothing run
    EXPECT_EQ(0, r.status) << shown;
  }
  EXPECT_FALSE(bbs_.exists("TTCL.TXT"));
  EXPECT_FALSE(bbs_.exists("TTDK.TXT"));
}

// The flags of one run: its warnings, the reports it announces, its status. A
// command line that asks for no report shows the usage screen after its warnings.
TEST_F(OrvstatsTest, FlagRules) {
  const std::string kk = "Warning: Flag k not recognised... Ignored\n";
  const struct {
    std::vector<std::string> args;
    std::string err;        // the warnings
    std::string announced;  // "": no report, so the usage screen instead of the banner
    int status;
  } cases[] = {
      {{"-Dkn"}, "", std::string(kAnnounceDk) + kAnnounceDn, 0},
      {{"-Dnk"}, "", std::string(kAnnounceDk) + kAnnounceDn, 0},
      {{"-Dk"}, "", kAnnounceDk, 0},
      {{"-Dn"}, "", kAnnounceDn, 0},
      {{"-Dkk"}, kk, kAnnounceDk, 2},
      {{"-DC"}, "", kAnnounceCl, 0},
      {{"-DU"}, "Incorrect Download Paramater U... Ignored\n", "", 2},
      {{"-D?"}, "Incorrect Download Paramater ?... Ignored\n", "", 2},
      {{"-D*"}, "Incorrect Download Paramater *... Ignored\n", "", 2},
      {{"-Dx"}, "Incorrect Download Paramater x... Ignored\n", "", 2},
      {{"-D"}, std::string("Incorrect Download Paramater \0... Ignored\n", 42), "", 2},
      {{"-UnkC"}, "", std::string(kAnnounceUk) + kAnnounceUn + kAnnounceCl, 0},
      {{"-UT"}, "", kAnnounceTl, 0},
      {{"-Uh"}, "Incorrect Upload Paramater h... Ignored\n", "", 2},
      {{"-d"}, "Warning: Flag d not recognised... Ignored\n", "", 2},
      {{"-H"}, "Warning: Flag H not recognised... Ignored\n", "", 2},
      {{"-k1"}, kk + "Warning: Flag 1 not recognised... Ignored\n", "", 2},
      {{"-"}, "", "", 0},
      {{"C", "users.", "TTCL"}, "", "", 2},  // neither - nor @: no message, not understood
      {{"-C", "TTCL"}, "", kAnnounceCl, 2},
      {{"-Dk", "-C"}, "", std::string(kAnnounceDk) + kAnnounceCl, 0},
      {{"-DkUnCT"}, "", std::string(kAnnounceDk) + kAnnounceUn + kAnnounceCl + kAnnounceTl, 0},
      {{"-TMC", "-DnDk", "-C"},
       "",
       std::string(kAnnounceDk) + kAnnounceDn + kAnnounceCl + kAnnounceMp + kAnnounceTl,
       0},
      {{"@"}, "", "", 0},
      {{"-x", "-?", "-C"}, "Warning: Flag x not recognised... Ignored\n", "", 2},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.args);
    bool usage = c.announced.empty();
    EXPECT_EQ(c.err + (usage ? Usage() : ""), r.err) << c.args[0];
    EXPECT_EQ(usage ? "" : kBanner + c.announced, r.out) << c.args[0];
    EXPECT_EQ(c.status, r.status) << c.args[0];
  }
}

// The moment of the configuration's messages and the command line's warnings, with
// standard output and standard error on one stream: after the banner (which clears
// a terminal), the configuration's first, and before the first report, so that
// they stay on the screen; before the usage screen when nothing is run, and the
// configuration's before the message that there is no user file. The same on one
// pipe and on a terminal.
struct MomentCase {
  const char* name;
  std::vector<std::string> args;
  const char* config;  // ORVSTATS.CFG
  bool banner;         // the stream begins with the banner
  std::string rest;    // what follows (or everything, without the banner)
  int status;
};

const char kWarnX[] = "Warning: Flag x not recognised... Ignored\n";
const char kNoConfig[] =
    "Config file 'NONE.CFG' not found!\nI will just use the defaults then...\n";
const char kWrongType[] = "Incorrect TYPE value, using ANSI by default\n";

const MomentCase kMoments[] = {
    {"UnknownFlagAfterTheBanner",
     {"-xC"},
     kPlainConfig,
     true,
     std::string(kWarnX) + kAnnounceCl,
     2},
    {"EveryWarningBeforeTheFirstReport",
     {"-DU", "-Ck", "-T"},
     kPlainConfig,
     true,
     std::string("Incorrect Download Paramater U... Ignored\n"
                 "Warning: Flag k not recognised... Ignored\n") +
         kAnnounceCl + kAnnounceTl,
     2},
    {"CleanRun", {"-C"}, kPlainConfig, true, kAnnounceCl, 0},
    {"MissingConfigurationAfterTheBanner",
     {"@NONE.CFG", "-xC"},
     kPlainConfig,
     true,
     std::string(kNoConfig) + kWarnX + kAnnounceCl,
     2},
    {"ConfigurationValuesAfterTheBanner",
     {"-C"},
     "SYSOP A name far too long for its thirty-five places\nTYPE VT100\n",
     true,
     std::string("Warning: SYSOP value longer than 35 characters... Ignored\n") + kWrongType +
         kAnnounceCl,
     0},
    {"OnlyUnknownLetters",
     {"-xy"},
     kPlainConfig,
     false,
     std::string(kWarnX) + "Warning: Flag y not recognised... Ignored\n" + Usage(),
     2},
    {"NoFlagArgument", {"all"}, kPlainConfig, false, Usage(), 2},
    {"OnlyTheConfiguration", {"@ORVSTATS.CFG"}, kPlainConfig, false, Usage(), 0},
    {"NoUserFile",
     {"-xC"},
     "APATH nowhere\n",
     false,
     std::string("Cannot open user file.\n >> nowhere/users. <<\n") + kWarnX,
     1},
    {"NoUserFileAfterTheConfiguration",
     {"-xC"},
     "APATH nowhere\nTYPE VT100\n",
     false,
     std::string(kWrongType) + "Cannot open user file.\n >> nowhere/users. <<\n" + kWarnX,
     1},
    {"AbnormalEndAfterTheWarning",
     {"-xC"},
     "CLFILE no/such/dir/TTCL.TXT\n",
     true,
     std::string(kWarnX) + kAnnounceCl +
         "Cannot open output file.\nAbnormal program termination\r\n",
     3},
};

void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class WarningMoment : public testing::TestWithParam<std::tuple<MomentCase, bool>> {};

TEST_P(WarningMoment, OnOneStream) {
  const auto& [c, terminal] = GetParam();
  TempDir bbs;
  bbs.write("ORVSTATS.CFG", c.config);
  bbs.write("users.", "");
  RunOptions o;
  o.cwd = bbs.path();
  o.setenv = {"LANG=C"};  // a terminal under C gets the rule line in UTF-8
  o.unsetenv = {"LC_ALL", "LC_CTYPE"};
  RunResult r = run_merged(ORVSTATS_BIN, c.args, o, terminal);
  std::string banner = !c.banner   ? ""
                       : !terminal ? kBanner
                                   : ESC "[2J" ESC "[H" + utf8_rule(kBanner);
  EXPECT_EQ(banner + c.rest, r.out);
  EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, WarningMoment,
                         testing::Combine(testing::ValuesIn(kMoments), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Terminal" : "_Pipe");
                         });

TEST_F(OrvstatsTest, EveryLetterAnnouncesItsReportInTheFixedOrder) {
  bbs_.write("system/Computer.", "PC\n");
  bbs_.write("system/groups.", "NAME Users\nNUMBER 1\n");
  const std::pair<char, const char*> letters[] = {
      {'C', kAnnounceCl},
      {'M', kAnnounceMp},
      {'T', kAnnounceTl},
      {'B', "Generating Report: Number Of Callers Breakdown\n"},
      {'O', "Generating Report: Miscellaneous Statistics\n"},
      {'I', "Generating Report: Birthday List\n"},
      {'W', "Generating Report: Twit/Moron List\n"},
      {'P', "Generating Report: Users' Computers Breakdown\n"},
      {'G', "Generating Report: Breakdown of Access Groups\n"},
      {'L', "Generating Report: User List\n"},
      {'A', "Generating Report: Date Of Birth Breakdown\n"},
  };
  std::string all = std::string(kAnnounceDk) + kAnnounceDn + kAnnounceUk + kAnnounceUn;
  std::string reversed = "-";
  for (const auto& [letter, announcement] : letters) {
    RunResult r = Run({std::string("-") + letter});
    EXPECT_EQ(kBanner + announcement, r.out) << letter;
    EXPECT_EQ("", r.err) << letter;
    all += announcement;
    reversed.insert(1, 1, letter);
  }
  EXPECT_EQ(kBanner + all, Run({"-*"}).out);
  EXPECT_EQ(kBanner + all, Run({reversed, "-UnkDnk"}).out);  // the order is fixed
}

TEST_F(OrvstatsTest, ConfigurationFileFromTheCommandLine) {
  // A long path (far beyond an 8.3 name), the last @ winning over an earlier one.
  std::string dir = "a directory with a rather long name/and another one";
  bbs_.write(dir + "/My Settings.cfg", "SYSOP x\nCLFILE callers.txt\n");
  RunResult r = Run({"@NONE.CFG", "-C", "@" + bbs_.path(dir + "/My Settings.cfg")});
  EXPECT_EQ("", r.err);
  EXPECT_EQ(kBanner + kAnnounceCl, r.out);
  EXPECT_TRUE(bbs_.exists("callers.txt"));
  EXPECT_FALSE(bbs_.exists("TTCL.TXT"));
  // @ alone keeps ORVSTATS.CFG, found ignoring case.
  bbs_.write("ORVSTATS.CFG", "");
  std::remove(bbs_.path("ORVSTATS.CFG").c_str());
  bbs_.write("orvstats.cfg", "CLFILE lower.txt\n");
  r = Run({"@", "-C"});
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(bbs_.exists("lower.txt"));
  // A missing file: both messages, defaults used.
  r = Run({"@MISSING.CFG", "-C"});
  EXPECT_EQ("Config file 'MISSING.CFG' not found!\nI will just use the defaults then...\n", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(TopTenPage(kDefaultAnsi, "OrvexBBS Sample Board  +1 555 0100", "Top Ten Callers", {},
                       "Calls"),
            bbs_.read("TTCL.TXT"));
}

TEST_F(OrvstatsTest, WorkedExampleInAnsiAndOrvexColours) {
  bbs_.write("ORVSTATS.CFG",
             "SYSOP The Sysop\nBBSNAME Night Owl BBS  +1 555 0199\nTEXTCOLOUR white\n"
             "LINECOLOUR LightBlue\nNAMECOLOUR YELLOW\nDATACOLOUR lightred\n");
  Users({UserRecord().name("Ann").dlk(50), UserRecord().name("Bob").dlk(20),
         UserRecord().name("Cid").dlk(0), UserRecord().name("Dee").dlk(20)});
  const Rows expected = {{"Ann", 50}, {"Dee", 20}, {"Bob", 20}, {"", 0}, {"", 0}, {"Cid", 0}};
  ASSERT_EQ(0, Run({"-Dk"}).status);
  std::string ansi = bbs_.read("TTDK.TXT");
  Style s{"ANSI", ESC "[0;1m", ESC "[1;34m", ESC "[1;33m", ESC "[1;31m"};
  EXPECT_EQ(
      TopTenPage(s, "Night Owl BBS  +1 555 0199", "Top Ten Downloaders by Kbyte", expected, "Kb"),
      ansi);
  // One row spelled out: rank under "#", name from column 15, value ending in 64.
  EXPECT_NE(std::string::npos,
            ansi.find(ESC "[0;1m        1     " ESC "[1;33mAnn" + std::string(37, ' ') +
                      ESC "[1;31m        50" ESC "[0;1m Kb\r\n"));
  bbs_.write("ORVSTATS.CFG", bbs_.read("ORVSTATS.CFG") + "TYPE Orvex\n");
  ASSERT_EQ(0, Run({"-Dk"}).status);
  EXPECT_EQ(TopTenPage({"ORVEX", "{FG", "{FA", "{FF", "{FD"}, "Night Owl BBS  +1 555 0199",
                       "Top Ten Downloaders by Kbyte", expected, "Kb"),
            bbs_.read("TTDK.TXT"));
}

TEST_F(OrvstatsTest, EachReportRanksItsOwnCounterUnderItsOwnNames) {
  bbs_.write("ORVSTATS.CFG",
             "SYSOP The Sysop\nBBSNAME B\nDKFILE out/dk\nDNFILE out\\dn\nUKFILE uk\n"
             "UNFILE un\nCLFILE cl\nMPFILE mp\nTLFILE tl\n");
  bbs_.mkdir("out");
  Users(
      {UserRecord().name("a").dlk(1).dlnum(2).ulk(3).ulnum(4).numcalls(5).numposts(6).totalminsever(
          7)});
  RunResult r = Run({"-DknUknCMT"});
  EXPECT_EQ(kBanner + kAnnounceDk + kAnnounceDn + kAnnounceUk + kAnnounceUn + kAnnounceCl +
                kAnnounceMp + kAnnounceTl,
            r.out);
  const struct {
    const char* file;
    const char* title;
    long value;
    const char* unit;
  } reports[] = {
      {"out/dk", "Top Ten Downloaders by Kbyte", 1, "Kb"},
      {"out/dn", "Top Ten Downloaders by Number", 2, "Dl's"},
      {"uk", "Top Ten Uploaders by Kbyte", 3, "Kb"},
      {"un", "Top Ten Uploaders by Number", 4, "Ul's"},
      {"cl", "Top Ten Callers", 5, "Calls"},
      {"mp", "Top Ten Message Posters", 6, "Posts"},
      {"tl", "Top Ten Time Leeches", 7, "mins"},
  };
  for (const auto& rep : reports)
    EXPECT_EQ(TopTenPage(kDefaultAnsi, "B", rep.title, {{"a", rep.value}}, rep.unit),
              bbs_.read(rep.file))
        << rep.file;
}

// ---- one top-ten run each: the user file, the flag, and the whole report

struct TopTenRun {
  const char* name;
  std::vector<UserRecord> users;
  std::string tail;  // bytes after the records (a piece of a record)
  const char* flag;
  const char* file;   // the report file
  const char* title;  // the report's title
  const char* unit;   // the unit after each value
  Rows rows;          // the ranked rows, the rest blank with 0
};

// Records named and valued in turn, the value stored by `set`.
std::vector<UserRecord> records(const std::vector<std::pair<std::string, long>>& users,
                                UserRecord& (UserRecord::*set)(int32_t)) {
  std::vector<UserRecord> out;
  for (const auto& [name, value] : users)
    out.push_back((UserRecord().name(name).*set)(int32_t(value)));
  return out;
}

// A full table of 90, 80, ... 10, 5 (u0 to u9), then `later`.
std::vector<UserRecord> full_table_then(const std::vector<int>& later) {
  std::vector<int> values = {90, 80, 70, 60, 50, 40, 30, 20, 10, 5};
  values.insert(values.end(), later.begin(), later.end());
  std::vector<std::pair<std::string, long>> users;
  for (std::size_t i = 0; i < values.size(); ++i)
    users.push_back({"u" + std::to_string(i), values[i]});
  return records(users, &UserRecord::numcalls);
}
Rows first_six_then(const Rows& last_four) {
  Rows rows = {{"u0", 90}, {"u1", 80}, {"u2", 70}, {"u3", 60}, {"u4", 50}, {"u5", 40}};
  rows.insert(rows.end(), last_four.begin(), last_four.end());
  return rows;
}

std::vector<TopTenRun> top_ten_runs() {
  const std::string n35(35, 'L');
  const auto calls = &UserRecord::numcalls;
  const auto posts = &UserRecord::numposts;
  return {
      // Full table and the tenth row: 1 stays out; the later 5 takes rank 10 from the
      // earlier one.
      {"FullTableLaterEqualValueTakesTheTenthRow", full_table_then({1, 5}), "", "-C", "TTCL.TXT",
       "Top Ten Callers", "Calls",
       first_six_then({{"u6", 30}, {"u7", 20}, {"u8", 10}, {"u11", 5}})},
      // 35 goes in under 40 and the 5 drops out.
      {"FullTableNewValueDropsTheLast", full_table_then({35}), "", "-C", "TTCL.TXT",
       "Top Ten Callers", "Calls",
       first_six_then({{"u10", 35}, {"u6", 30}, {"u7", 20}, {"u8", 10}})},
      // The sysop skip.
      {"SysopSkipAnyCase",
       records({{"a", 1}, {"THE SYSOP", 99}, {"b", 2}}, calls),
       "",
       "-C",
       "TTCL.TXT",
       "Top Ten Callers",
       "Calls",
       {{"b", 2}, {"a", 1}}},
      {"SysopSkipSysopLast",
       records({{"a", 1}, {"the sysop", 99}}, calls),
       "",
       "-C",
       "TTCL.TXT",
       "Top Ten Callers",
       "Calls",
       {{"a", 1}}},
      {"SysopSkipTwoInARowTheSecondCounts",
       records({{"The Sysop", 99}, {"The Sysop", 98}, {"a", 1}}, calls),
       "",
       "-C",
       "TTCL.TXT",
       "Top Ten Callers",
       "Calls",
       {{"The Sysop", 98}, {"a", 1}}},
      {"SysopSkipNamesThatOnlyLookAlikeCount",
       records({{"The Sysop ", 5}, {"TheSysop", 4}}, calls),
       "",
       "-C",
       "TTCL.TXT",
       "Top Ten Callers",
       "Calls",
       {{"The Sysop ", 5}, {"TheSysop", 4}}},
      // User file sizes, names and extreme values.
      {"EmptyUserFileTenBlankRows", {}, "", "-T", "TTTL.TXT", "Top Ten Time Leeches", "mins", {}},
      // 3 records and 100 bytes: the piece is no record (its value would rank first).
      // The minimum never ranks while row 9 holds 0.
      {"PieceOfARecordAndTheExtremes",
       records({{n35, 7}, {"Min", -2147483647L - 1}, {"Max", 2147483647}}, posts),
       UserRecord().name("Piece").numposts(1000).bytes().substr(0, 100),
       "-M",
       "TTMP.TXT",
       "Top Ten Message Posters",
       "Posts",
       {{"Max", 2147483647}, {n35, 7}}},
      // Negative values never enter: every unfilled row counts as 0.
      {"NegativeValuesNeverEnter",
       records({{"Neg", -1}, {"Min", -2147483647L - 1}}, posts),
       "",
       "-M",
       "TTMP.TXT",
       "Top Ten Message Posters",
       "Posts",
       {}},
      // A stored name with no terminator in its 36 bytes shows its first 35 characters.
      {"UnterminatedNameShowsItsFirst35",
       records({{std::string(36, 'U'), 3}}, &UserRecord::ulnum),
       "",
       "-Un",
       "TTUN.TXT",
       "Top Ten Uploaders by Number",
       "Ul's",
       {{std::string(35, 'U'), 3}}},
  };
}

void PrintTo(const TopTenRun& r, std::ostream* os) { *os << r.name; }

class TopTenReport : public OrvstatsTest, public testing::WithParamInterface<TopTenRun> {};

TEST_P(TopTenReport, WholeFile) {
  const TopTenRun& c = GetParam();
  Users(c.users, c.tail);
  ASSERT_EQ(0, Run({c.flag}).status);
  EXPECT_EQ(TopTenPage(kDefaultAnsi, "Test Board", c.title, c.rows, c.unit), bbs_.read(c.file));
}

INSTANTIATE_TEST_SUITE_P(Runs, TopTenReport, testing::ValuesIn(top_ten_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrvstatsTest, DosNamesInTheBbsDirectory) {
  std::remove(bbs_.path("users.").c_str());
  bbs_.write("ORVSTATS.CFG", "APATH C:\\BBS\\\nSYSOP x\n");
  bbs_.write("C:/BBS/USERS", UserRecord().name("Dos User").numcalls(4).bytes());
  RunResult r = Run({"-C"});
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(TopTenPage(kDefaultAnsi, "OrvexBBS Sample Board  +1 555 0100", "Top Ten Callers",
                       {{"Dos User", 4}}, "Calls"),
            bbs_.read("TTCL.TXT"));
  // The name files are found in a SYSTEM directory in upper case too.
  bbs_.write("C:/BBS/SYSTEM/COMPUTER", "PC\r\n");
  bbs_.write("C:/BBS/SYSTEM/GROUPS", "NAME Users\r\nNUMBER 1\r\n");
  r = Run({"-PG"});
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, bbs_.read("COMP.TXT").find("PC"));
  EXPECT_NE(std::string::npos, bbs_.read("UGRP.TXT").find("Users"));
}

TEST_F(OrvstatsTest, UnopenableUserFile) {
  std::remove(bbs_.path("users.").c_str());
  bbs_.write("ORVSTATS.CFG", "APATH nowhere\\bbs\n");
  RunResult r = Run({"-*"});
  EXPECT_EQ("Cannot open user file.\n >> nowhere/bbs/users. <<\n", r.err);
  EXPECT_EQ("", r.out);    // no banner
  EXPECT_EQ(1, r.status);  // a nightly job sees that nothing was written
  EXPECT_FALSE(bbs_.exists("TTDK.TXT"));
}

TEST_F(OrvstatsTest, OutputFileThatCannotBeCreatedEndsTheRunAbnormally) {
  bbs_.write("ORVSTATS.CFG", "SYSOP x\nBBSNAME Test Board\nCLFILE no/such/dir/TTCL.TXT\n");
  Users({UserRecord().name("a").dlk(1)});
  RunResult r = Run({"-DkC", "-M"});
  EXPECT_EQ("Cannot open output file.\nAbnormal program termination\r\n", r.err);
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(kBanner + kAnnounceDk + kAnnounceCl, r.out);  // nothing after the failure
  EXPECT_EQ(
      TopTenPage(kDefaultAnsi, "Test Board", "Top Ten Downloaders by Kbyte", {{"a", 1}}, "Kb"),
      bbs_.read("TTDK.TXT"));  // the report before it stays as written
  EXPECT_FALSE(bbs_.exists("TTMP.TXT"));
}

TEST_F(OrvstatsTest, ReportFileNamedLikeAnInputOfTheBoardLeavesThatFileIntact) {
  Users({UserRecord().name("a").dlk(1), UserRecord().name("b").numcalls(5)}, "tail");
  bbs_.mkdir("SYSTEM");
  bbs_.write("SYSTEM/COMPUTER", "Amiga\r\nAtari ST\r\n");
  bbs_.write("SYSTEM/GROUPS", "NAME Users\r\nNUMBER 1\r\n");
  struct Case {
    const char* setting;  // the report file's line in the configuration
    const char* flags;
    const char* input;  // the board's file that the report would have replaced
  } cases[] = {
      {"CLFILE users.", "-C", "users."},
      {"CLFILE ./users.", "-C", "users."},
      {"COFILE SYSTEM/COMPUTER", "-P", "SYSTEM/COMPUTER"},
      {"UGFILE system\\GROUPS", "-G", "SYSTEM/GROUPS"},
      {"DKFILE ORVSTATS.CFG", "-Dk", "ORVSTATS.CFG"},
  };
  for (const Case& c : cases) {
    bbs_.write("ORVSTATS.CFG", std::string("SYSOP x\nBBSNAME Test Board\n") + c.setting + "\n");
    const std::string before = bbs_.read(c.input);
    RunResult r = Run({c.flags, "-L"});
    EXPECT_EQ("Cannot open output file.\nAbnormal program termination\r\n", r.err) << c.setting;
    EXPECT_EQ(3, r.status) << c.setting;
    EXPECT_EQ(before, bbs_.read(c.input)) << c.setting;
    EXPECT_FALSE(bbs_.exists("ULST.TXT")) << c.setting;  // the run stopped there
  }
}

TEST_F(OrvstatsTest, OutputFileThatIsADeviceEndsTheRunAbnormally) {
  // A bulletin must be a regular file; a full disk is tried in live_board_test.cpp.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  bbs_.write("ORVSTATS.CFG", "SYSOP x\nBBSNAME Test Board\nCLFILE /dev/full\n");
  RunResult r = Run({"-DkCM"});
  EXPECT_EQ("Cannot open output file.\nAbnormal program termination\r\n", r.err);
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(kBanner + kAnnounceDk + kAnnounceCl, r.out);
  EXPECT_TRUE(bbs_.exists("TTDK.TXT"));
  EXPECT_FALSE(bbs_.exists("TTMP.TXT"));
}

}  // namespace
