// End-to-end runs of orvstats for the statistics page, the two histograms, the
// three name lists and the two tallies: a BBS directory in a temporary directory,
// the built program run in it, and whole report files compared byte for byte with
// pages built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/pages.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "userrecord.h"

namespace {

// The colour codes of kConfig, one distinct code per role so that every code is
// checked in its place.
#define TEXT "{FG"  // WHITE
// These are macros for string literals, so they join with the literals beside them at compile
// time, as in TEXT "%)\n"; a constant pointer could not stand there.
#define LINE "{F2"  // BLUE
#define NAME "{FF"  // YELLOW
#define DATA "{F4"  // CYAN

// SYSOP names the user the reports treat apart, so a record called Joe Sysop in the cases below is
// the sysop's. BBSNAME has to agree with kBbsName and the four colours with the macros above, or
// no expected page matches.
const char kConfig[] =
    "SYSOP Joe Sysop\n"
    "BBSNAME Test Board\n"
    "TYPE ORVEX\n"
    "TEXTCOLOUR white\n"
    "LINECOLOUR blue\n"
    "NAMECOLOUR yellow\n"
    "DATACOLOUR cyan\n";
const std::string kBbsName = "Test Board";
const char kBar = '\xFE';

// A report page with kConfig's codes, written with "\n" line ends; dos() turns them
// into "\r\n".
std::string page(const std::string& title, const std::string& body, int line_ends = 2) {
  // The user age breakdown and the user list pass 1 for line_ends, and the other pages here use 2.
  // The macros TEXT and LINE also go in as the codes of the page's frame, so the frame follows
  // kConfig too.
  return report_page({"{CS", TEXT, LINE}, kBbsName, title, body, line_ends);
}

// A string already as wide as `width` or wider comes back whole, never cut. The comparison comes
// before the subtraction because both are unsigned: for 26 characters in 25 columns, width -
// s.size() would wrap to a huge count.
std::string pad(const std::string& s, std::size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// Starts a record that has just a name; the tests chain setters on it for the fields a case is
// about.
UserRecord named(const std::string& name) { return UserRecord().name(name); }

// The test framework builds a new fixture for each test, so every test starts with its own
// directory holding only the configuration. A test then writes the user file and any name files,
// runs the program and reads its reports back from the same directory. Tests that loop over
// several cases keep that one directory for all of them.
class ReportsRun : public testing::Test {
 protected:
  TempDir dir_;

  ReportsRun() { dir_.write("ORVSTATS.CFG", kConfig); }

  // The records lie end to end without separators, in the order given, which is also the order in
  // which the lists show the names.
  void users(std::initializer_list<UserRecord> records) {
    std::string bytes;
    for (const auto& r : records) bytes += r.bytes();
    dir_.write("users.", bytes);
  }

  // The program in the BBS directory, in UTC unless the options name a TZ.
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    // `options` is a copy, so setting the directory and the zone here does not change the caller's
    // own.
    options.cwd = dir_.path();
    bool has_tz = false;
    // rfind with position 0 can match only at the start of the entry, so this asks whether it
    // begins with "TZ=". A zone the test chose is kept; otherwise UTC is added, since the logon
    // times in the user list would shift with the zone of the machine.
    for (const auto& e : options.setenv) has_tz = has_tz || e.rfind("TZ=", 0) == 0;
    if (!has_tz) options.setenv.push_back("TZ=UTC");
    return run_program(ORVSTATS_BIN, args, options);
  }

  // The program on a fixed date: faketime sets the clock the reports read.
  RunResult run_on(const std::string& date, const std::vector<std::string>& args) {
    // The command becomes `faketime "DATE 12:00:00" orvstats ...`. Noon leaves twelve hours on
    // either side before the date would change.
    RunOptions options;
    options.prefix = {"faketime", date + " 12:00:00"};
#if defined(__SANITIZE_ADDRESS__)
    // faketime preloads its library ahead of the sanitizer runtime; the runtime
    // works all the same, but refuses to start unless told not to check the order.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Setting the variable replaces its whole value, so the options this process inherited are
    // copied in first and the new one follows after a colon. The null check is needed because
    // getenv returns null for an unset variable, and a null pointer must not be appended to a
    // string.
    options.setenv.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                             ":verify_asan_link_order=0");
#endif
    return run(args, options);
  }

  std::string report(const std::string& file) const { return dir_.read(file); }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would carry on.
#define REQUIRE_FAKETIME() \
  if (!have_command("faketime")) GTEST_SKIP() << "faketime is not installed"

// ---------------------------------------------------------------------------------
// TTMS

struct Misc {
  // The cases fill this by position, so the order of the fields matters: {3, 2, 2, 100, 10, 3, 1,
  // 0, 0} means 3 users, averages of 2 calls, 2 posts, 100 minutes, 10 Kb down and 3 Kb up, then
  // one once-only caller and no known genders. Swapping two fields would still compile.
  long users, calls, posts, mins, dl, ul, once, male, female;
};

// The result still has "\n" line ends, so callers wrap it in dos() themselves, unlike calls_page,
// names_page and the others, which do so inside.
std::string misc_page(const Misc& m) {
  // Builds the rows that have one value and a unit. The first row has no unit and the last has two
  // values, so both are written out below.
  auto line = [](const std::string& label, long value, const std::string& unit) {
    return "  " TEXT + label + DATA + std::to_string(value) + TEXT " " + unit + "\n";
  };
  return page("Miscellaneous Statistics",
              "  " TEXT "Number of Users: " DATA + std::to_string(m.users) + "\n" +
                  line("Average Number of Calls per user: ", m.calls, "calls") +
                  line("Average Number of Posts per user: ", m.posts, "posts") +
                  line("Average Time used by each user: ", m.mins, "mins") +
                  line("Average Download KB guzzled by each user: ", m.dl, "Kb") +
                  line("Average Upload KB donated by each user: ", m.ul, "Kb") +
                  line("Total Once-Only Callers: ", m.once, "callers") +
                  "  " TEXT "Gender Breakdown: Male [" DATA + std::to_string(m.male) +
                  TEXT "] Female [" DATA + std::to_string(m.female) + TEXT "]\n");
}

// ---------------------------------------------------------------------------------
// CLBD and DOBB

// One histogram row per band, given as {count, bar bytes, percentage text}.
struct Row {
  int count;
  // A full share is 50 bytes and a fraction of a byte is dropped: 2 of 3 gives 33.33, so 33 bytes,
  // and 1 of 9 gives 5.55, so 5.
  int bar;
  // Rounded to two places where the bar is cut: 2 of 3 is "66.67" beside 33 bytes. It is text so
  // that the digits are compared exactly as printed.
  const char* percent;
};
// The labels are all nine characters long, so the bars begin in one column. The first band also
// takes what lies below 1: in the cases below, 0 and -5 calls and the ages 0 and -1 are counted
// there.
const char* const kLabels[11] = {
    "01..10 : ", "11..20 : ", "21..30 : ", "31..40 : ", "41..50 : ", "51..60 : ",
    "61..70 : ", "71..80 : ", "81..90 : ", "91..100: ", " 100+  : "};

// `rows` must hold eleven entries, one per label; the subscript is not checked, so a shorter list
// would be read past its end.
std::string histogram(const std::string& title, const std::vector<Row>& rows, int line_ends) {
  std::string body;
  for (std::size_t b = 0; b < 11; ++b) {
    const Row row = rows[b];
    // An empty band still gets its whole row, both colour codes included; only the bar shrinks to
    // nothing, leaving " 0 (0.00%)" after the label.
    body += TEXT + std::string(kLabels[b]) + NAME + std::string(std::size_t(row.bar), kBar) +
            DATA " " + std::to_string(row.count) + " " TEXT "(" DATA + row.percent + TEXT "%)\n";
  }
  return page(title, body, line_ends);
}
std::string calls_page(const std::vector<Row>& rows) {
  return dos(histogram("Number of Calls Breakdown", rows, 2));
}
std::string age_page(const std::vector<Row>& rows) {
  return dos(histogram("User Age Breakdown", rows, 1));
}
// The row of a band with nobody in it, which is also what every band shows for an empty user file.
const Row kNone{0, 0, "0.00"};

// ---------------------------------------------------------------------------------
// TWIT, BDAY, ULST

std::string names_page(const std::string& title, const std::string& names) {
  // The indent and the colour code come once, before the first name; later lines of a list start
  // at the left edge. They stay even when `names` is empty, so a list of nobody still has a line
  // of ten blanks and a code.
  return dos(page(title, "          " NAME + names + "\n"));
}

// One user file and the list it must give; `row` labels the failure messages, as all the cases run
// within one test.
struct TwitCase {
  const char* row;
  std::vector<std::pair<std::string, int32_t>> users;  // name and attribs
  std::string names;                                   // the body after the indent
};

// Each name fills 25 columns and a line ends after every third name. A list whose last line is
// full therefore ends with one more line break than a list that stops part way, as "ExactlyThree"
// and "Four" show.
TEST_F(ReportsRun, TwitListLayouts) {
  // One character wider than its column, so pad would add nothing and Bob follows it directly, one
  // place further right than usual.
  const std::string b26 = "Bartholomew Fitzwilliam Jr";  // 26 characters
  // Bit 0x1000 marks a twit, whatever the other bits are. 0x0FFF sets every bit below it and
  // 0xFFFFEFFF every bit but it, and neither user is listed; 0x1004 and all bits set are.
  const TwitCase cases[] = {
      {"Nobody", {{"Ann", 0}, {"Bob", 0x0FFF}}, ""},
      {"TwitBitAmongOthers",
       {{"Ann", 0x1000},
        {"Bob", int32_t(0xFFFFEFFF)},
        {"Cid", int32_t(0xFFFFFFFF)},
        {"Dee", 0x1004}},
       pad("Ann", 25) + pad("Cid", 25) + pad("Dee", 25) + "\n"},
      {"ExactlyThree",
       {{"Ann", 0x1000}, {"Bob", 0x1000}, {"Cid", 0x1000}},
       pad("Ann", 25) + pad("Bob", 25) + pad("Cid", 25) + "\n"},
      {"Four",
       {{"Ann", 0x1000}, {"Bob", 0x1000}, {"Cid", 0x1000}, {"Dee", 0x1000}},
       pad("Ann", 25) + pad("Bob", 25) + pad("Cid", 25) + "\n" + pad("Dee", 25)},
      {"LongNameShiftsItsLine", {{b26, 0x1000}, {"Bob", 0x1000}}, b26 + pad("Bob", 25)},
      {"SysopNeverListedButTheRecordAfterIs",
       {{"Joe Sysop", 0x1000}, {"joe sysop", 0x1000}, {"Ann", 0}},
       pad("joe sysop", 25)},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (const auto& [name, attribs] : c.users) bytes += named(name).attribs(attribs).bytes();
    dir_.write("users.", bytes);
    RunResult r = run({"-W"});
    // The directory is shared by the cases, so a failed run must stop the test here: the next line
    // could otherwise compare a TWIT.TXT left by the case before.
    ASSERT_EQ(0, r.status) << c.row << ": " << r.err;
    EXPECT_EQ(names_page("Twit List", c.names), report("TWIT.TXT")) << c.row;
  }
}

// Month and day must both match the clock's date. People born on 29 February therefore appear in
// 1996 but on neither 28 February nor 1 March of 1997, where only those born on these very days
// do.
TEST_F(ReportsRun, BirthdayListOnTheTwentyNinthOfFebruary) {
  REQUIRE_FAKETIME();
  // The arguments are year, month and day. "Swapped" has month 29 and day 2, so it would show up
  // if the two were confused, and "Nobody" has no birth data at all.
  users({named("Leap Ann").birth(1980, 2, 29), named("Leap Bob").birth(1992, 2, 29),
         named("Eve").birth(1980, 2, 28), named("March").birth(1980, 3, 1),
         named("Swapped").birth(1980, 29, 2), named("Nobody")});
  const struct {
    const char* date;
    std::string names;
  } cases[] = {
      {"1996-02-29", pad("Leap Ann", 25) + pad("Leap Bob", 25)},
      {"1997-02-28", pad("Eve", 25)},
      {"1997-03-01", pad("March", 25)},
      {"1996-07-04", ""},
  };
  for (const auto& c : cases) {
    RunResult r = run_on(c.date, {"-I"});
    ASSERT_EQ(0, r.status) << c.date << ": " << r.err;
    EXPECT_EQ(names_page("Birthday List", c.names), report("BDAY.TXT")) << c.date;
  }
}

// The name takes 36 columns between two gaps of four blanks. Time and calls come as finished text,
// so a case states exactly what is printed, such as "-2".
std::string user_row(const std::string& name, const std::string& when, const std::string& calls) {
  return NAME "    " + pad(name, 36) + DATA "    " + when + "    " + calls + "\n";
}

// A TZ value counts hours west of Greenwich, so XYZ-10 is ten hours ahead of UTC: 14:13:20 becomes
// 00:13:20 on Monday. EST5EDT is five hours behind, 09:13:20, as daylight time does not apply in
// December.
TEST_F(ReportsRun, UserListInTheEnvironmentsTimeZone) {
  users({named("Ann Ames").last_logon(818000000).numcalls(57)});
  const struct {
    const char* tz;
    const char* when;
  } cases[] = {
      {"TZ=UTC", "Sun Dec 03 14:13:20 1995"},
      {"TZ=XYZ-10", "Mon Dec 04 00:13:20 1995"},  // ten hours east: the next day
      {"TZ=EST5EDT", "Sun Dec 03 09:13:20 1995"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    // With a TZ entry present, run() adds none of its own. The French and German names are there
    // because the weekday and month must stay English whatever the environment asks for.
    options.setenv = {c.tz, "LC_ALL=fr_FR.UTF-8", "LANG=de_DE.UTF-8"};
    RunResult r = run({"-L"}, options);
    ASSERT_EQ(0, r.status) << c.tz << ": " << r.err;
    EXPECT_EQ(dos(page("User List", user_row("Ann Ames", c.when, "57"), 1)), report("ULST.TXT"))
        << c.tz;
  }
}

TEST_F(ReportsRun, GermanLocaleChangesNoReportByte) {
  // A locale built here, so that the run really is in German even where none is
  // installed: weekdays, months and decimal points must stay as in the C locale,
  // whose pages the tests above pin down.
  if (!have_command("localedef")) GTEST_SKIP() << "localedef is not installed";
  // Kept apart from the board's directory, and declared in the test body so that the built locale
  // is still there when the program runs.
  TempDir locales;
  RunResult made =
      run_program("localedef", {"-i", "de_DE", "-f", "UTF-8", locales.path("de_DE.UTF-8")});
  if (made.status != 0) GTEST_SKIP() << "cannot build de_DE.UTF-8: " << made.err;
  // The calls are chosen for the histogram: two users in the first band and one in the sixth give
  // shares of 66.67 and 33.33, numbers with a decimal point that a German locale would print as a
  // comma.
  users({named("Ann Ames").last_logon(818000000).numcalls(57),
         named("Bob").last_logon(0).numcalls(5), named("Cid").last_logon(-1).numcalls(5)});
  // CLBD.TXT has to stay first, because the check on expected[0] below looks for its percentage.
  const char* const files[] = {"CLBD.TXT", "TTMS.TXT", "ULST.TXT"};
  RunOptions c_locale;
  c_locale.setenv = {"LC_ALL=C"};
  ASSERT_EQ(0, run({"-BOL"}, c_locale).status);
  std::vector<std::string> expected;
  // The pages are read into memory now, since the German run writes the same file names again.
  for (const char* f : files) expected.push_back(report(f));
  // Makes sure that the reference really contains a decimal point; without one the comparison
  // would prove nothing about it.
  ASSERT_NE(std::string::npos, expected[0].find("(" DATA "66.67" TEXT "%)"));

  RunOptions german;
  // LOCPATH makes the C library look for its locales in the directory built above, and LC_ALL
  // outranks LANG and the single LC_ variables.
  german.setenv = {"LOCPATH=" + locales.path(), "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
  RunResult r = run({"-BOL"}, german);
  ASSERT_EQ(0, r.status) << r.err;
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(expected[i], report(files[i])) << files[i];
}

// ---------------------------------------------------------------------------------
// COMP and UGRP

std::string tally(const std::string& name, int count) {
  // Every entry of a name file gets such a line, with a count of 0 when no user belongs to it.
  return TEXT + name + " [" DATA + std::to_string(count) + TEXT "]\n";
}
// A user's type is the position of a line in the computer file, counted from one. With three
// lines, the types 0, 5 and 65535 match none and are counted nowhere, and the sysop is left out
// too.
std::string computers_page(const std::string& body) {
  return dos(page("Users Computer Types", body));
}
// Groups are matched by their NUMBER, not by their position, and each entry is counted on its own:
// with two entries numbered 5 and two users in group 5, both lines show 2.
std::string groups_page(const std::string& body) {
  return dos(page("User Security Group Breakdown", body));
}

TEST_F(ReportsRun, MissingComputerFileLeavesThePreviousReportAndEndsTheRun) {
  // The group file is there, so a missing UGRP.TXT can only mean that the run ended before its
  // turn.
  dir_.write("system/groups.", "NAME Users\nNUMBER 1\n");
  dir_.write("COMP.TXT", "yesterday's report");
  users({named("A")});
  RunResult r = run({"-PGL"});
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(
      "Cannot open Computers. file.\n>> ./system/Computer. <<\n"
      "Abnormal program termination\r\n",
      r.err);
  EXPECT_EQ("yesterday's report", report("COMP.TXT"));  // the report begun is dropped
  EXPECT_FALSE(dir_.exists("UGRP.TXT"));                // the run ended in COMP
  EXPECT_FALSE(dir_.exists("ULST.TXT"));
  EXPECT_EQ(
      (std::vector<std::string>{"COMP.TXT", "ORVSTATS.CFG", "system", "system/groups.", "users."}),
      dir_.list());  // and no temporary file
}

TEST_F(ReportsRun, MissingGroupFileLeavesAnEarlierReportUntouched) {
  // With this file present the computer report succeeds, and the run first fails at the groups.
  dir_.write("system/Computer.", "PC\n");
  dir_.write("UGRP.TXT", "yesterday's report");
  users({named("A").computer_type(1)});
  RunResult r = run({"-PG"});
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(
      "Cannot open groups. file.\n>> ./system/groups. <<\n"
      "Abnormal program termination\r\n",
      r.err);
  EXPECT_EQ(computers_page(tally("PC", 1)), report("COMP.TXT"));  // written before
  EXPECT_EQ("yesterday's report", report("UGRP.TXT"));
}

// ---------------------------------------------------------------------------------
// One run each: a board (the user records and the name files), the flags, and the
// whole report files it must write.

struct ReportRun {
  // Becomes part of the test's name, and is what PrintTo shows.
  const char* name;
  std::vector<UserRecord> users;
  // Written after the user file and the fixture's configuration, so an entry may replace either,
  // as the case with the DOS names does with ORVSTATS.CFG.
  std::vector<std::pair<std::string, std::string>> files;  // more of the board: path, bytes
  std::string flags;
  // Only the files named here are compared; a case says nothing about others that the run may
  // write.
  std::vector<std::pair<std::string, std::string>> reports;  // file, whole bytes
  const char* date = nullptr;  // the clock's date (by faketime); nullptr: today
  const char* err = nullptr;   // standard error; nullptr: not checked
};

std::vector<ReportRun> report_runs() {
  const Row sixth{1, 8, "16.67"};
  const Row ninth{1, 5, "11.11"};
  const std::vector<Row> none(11, kNone);
  // Twenty-two entries go into the name files but only twenty into the expected pages. The case
  // has one user at number 20, counted on the last line, and one at 21, who is in no line although
  // the file has an entry for that number.
  std::string types, groups, types_body, groups_body;  // for the twenty-entry cap
  for (int i = 1; i <= 22; ++i) {
    types += "Type " + std::to_string(i) + "\n";
    groups += "NAME G" + std::to_string(i) + "\nNUMBER " + std::to_string(i) + "\n";
    if (i <= 20) {
      types_body += tally("Type " + std::to_string(i), i == 20 ? 1 : 0);
      groups_body += tally("G" + std::to_string(i), i == 20 ? 1 : 0);
    }
  }
  // In the first case the calls are 1 + 2 + 4 = 7, which over three users gives 2, and the 301
  // minutes give 100; Ann's single call makes her the one once-only caller. In the second the
  // sysop's download is left out but the record still counts in the divisor: 120 Kb over 4 records
  // is 30, and the sysop's single call makes no once-only caller.
  return {
      // TTMS
      {"MiscAveragesDropTheRemainder",
       {named("Ann").numcalls(1).numposts(5).totalminsever(100).dlk(10).ulk(3),
        named("Bob").numcalls(2).numposts(0).totalminsever(200).dlk(20).ulk(3),
        named("Cid").numcalls(4).numposts(1).totalminsever(1).dlk(0).ulk(3)},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({3, 2, 2, 100, 10, 3, 1, 0, 0}))}}},
      {"MiscLeavesTheSysopOutButDividesByEveryRecord",
       {named("Ann").numcalls(3).dlk(40),
        named("JOE SYSOP").numcalls(1).dlk(1000000).gender('M'),  // any case
        named("Bob").numcalls(5).dlk(40), named("Cid").numcalls(0).dlk(40)},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({4, 2, 0, 0, 30, 0, 0, 0, 0}))}}},
      {"MiscCountsOnlyUpperCaseGenders",
       {named("A").gender('M'), named("B").gender('F'), named("C").gender('m'),
        named("D").gender('f'), named("E").gender(' '), named("F").gender('M'), named("G")},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({7, 0, 0, 0, 0, 0, 0, 2, 1}))}}},
      {"MiscWritesLargeAveragesInFull",
       {named("Ann").dlk(40000).ulk(70000), named("Bob").dlk(40000).ulk(70000)},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({2, 0, 0, 0, 40000, 70000, 0, 0, 0}))}}},
      // Posts: -1 is 4294967295 unsigned. Download: 2147483647 + 2147483647 + 4 wraps
      // to 2, so the average of three is 0. Calls: -3 + 9 = 6, average 2.
      {"MiscSumsWrapAsUnsigned32Bits",
       {named("Ann").numposts(-1).dlk(2147483647).numcalls(-3),
        named("Bob").dlk(2147483647).numcalls(9), named("Cid").dlk(4)},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({3, 2, 1431655765, 0, 0, 0, 0, 0, 0}))}}},
      {"MiscOfAnEmptyUserFileShowsZeros",
       {},
       {},
       "-O",
       {{"TTMS.TXT", dos(misc_page({0, 0, 0, 0, 0, 0, 0, 0, 0}))}}},

      // CLBD and DOBB
      // 3 of 6: 0.5, 25 bytes; 1 of 6: 0.16666667f, 8 bytes and 16.67.
      {"CallsBandEdges",
       {named("A").numcalls(10), named("B").numcalls(0), named("C").numcalls(-5),
        named("D").numcalls(11), named("E").numcalls(100), named("F").numcalls(101)},
       {},
       "-B",
       {{"CLBD.TXT", calls_page({{3, 25, "50.00"},
                                 sixth,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 sixth,
                                 sixth})}}},
      // 7 of 10 (0.7f just below 0.7): 34 bytes and 70.00; 3 of 10: 15 bytes and 30.00.
      {"CallsSharesFromTheStoredFloat",
       {named("A").numcalls(5), named("B").numcalls(5), named("C").numcalls(5),
        named("D").numcalls(5), named("E").numcalls(5), named("F").numcalls(5),
        named("G").numcalls(5), named("H").numcalls(500), named("I").numcalls(500),
        named("J").numcalls(500)},
       {},
       "-B",
       {{"CLBD.TXT", calls_page({{7, 34, "70.00"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 {3, 15, "30.00"}})}}},
      {"CallsAllInOneBand",
       {named("A").numcalls(35), named("B").numcalls(31), named("C").numcalls(40)},
       {},
       "-B",
       {{"CLBD.TXT", calls_page({kNone,
                                 kNone,
                                 kNone,
                                 {3, 50, "100.00"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone})}}},
      // 2 of 3: the shares add up to less than 100 percent.
      {"CallsLeaveOutTheSysopInTheLastRecord",
       {named("A").numcalls(5), named("B").numcalls(5), named("joe sysop").numcalls(5)},
       {},
       "-B",
       {{"CLBD.TXT", calls_page({{2, 33, "66.67"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone,
                                 kNone})}}},
      {"HistogramsOfAnEmptyUserFile",
       {},
       {},
       "-BA",
       {{"CLBD.TXT", calls_page(none)}, {"DOBB.TXT", age_page(none)}}},
      // Nine records divide every share: 2 of 9 = 0.22222222f, 1 of 9 = 0.11111111f.
      {"AgesOnTheFifteenthOfMarch1996",
       {named("Today").birth(1970, 3, 15),      // 26
        named("Tomorrow").birth(1970, 3, 16),   // 25
        named("April").birth(1970, 4, 1),       // 25
        named("Newborn").birth(1996, 1, 1),     // 0
        named("Unborn").birth(1996, 12, 1),     // -1
        named("Nothing"),                       // no birth data: in no band
        named("Joe Sysop").birth(1970, 3, 15),  // the sysop: in no band
        named("NoYear").birth(0, 12, 31),       // 1995: band 11
        named("Old").birth(1900, 3, 15)},       // 96
       {},
       "-A",
       {{"DOBB.TXT", age_page({{2, 11, "22.22"},
                               kNone,
                               {3, 16, "33.33"},
                               kNone,
                               kNone,
                               kNone,
                               kNone,
                               kNone,
                               kNone,
                               ninth,
                               ninth})}},
       "1996-03-15"},

      // ULST
      {"UserListRows",
       {named("Ann Ames").last_logon(818000000).numcalls(57),
        named("A").last_logon(818000000).numcalls(1),  // one letter: left out
        named("Al").last_logon(0).numcalls(40000), named("").numcalls(3),
        named("Joe Sysop").numcalls(9), named("Bo").last_logon(-1).numcalls(-2)},
       {},
       "-L",
       {{"ULST.TXT", dos(page("User List",
                              user_row("Ann Ames", "Sun Dec 03 14:13:20 1995", "57") +
                                  user_row("Al", "Thu Jan 01 00:00:00 1970", "40000") +
                                  user_row("Bo", "Wed Dec 31 23:59:59 1969", "-2"),
                              1))}}},
      {"UserListWithNobody",
       {named("X"), named("Joe Sysop")},
       {},
       "-L",
       {{"ULST.TXT", dos(page("User List", "", 1))}}},

      // COMP and UGRP
      {"ComputerTypesCountedFromOne",
       {named("A").computer_type(1), named("B").computer_type(1),
        named("Joe Sysop").computer_type(3), named("C").computer_type(2),
        named("D").computer_type(5), named("E").computer_type(0), named("F").computer_type(65535)},
       {{"system/Computer.", "PC compatible\nWorkstation\nOther\n"}},
       "-P",
       {{"COMP.TXT",
         computers_page(tally("PC compatible", 2) + tally("Workstation", 1) + tally("Other", 0))}}},
      // 65637 is stored as 101; a group of 65535 is not -1 in 32 bits.
      {"GroupsDuplicateAndNegativeNumbers",
       {named("A").group(5), named("B").group(5), named("C").group(7), named("D").group(-1),
        named("E").group(65535), named("F").group(101), named("Joe Sysop").group(100)},
       {{"system/groups.",
         "NAME Sysops\nNUMBER 100\nNAME New Users\nNUMBER 5\n"
         "NAME Also Five\nNUMBER 5\nNAME Banned\nNUMBER -1\nNAME Wrapped\nNUMBER 65637\n"}},
       "-G",
       {{"UGRP.TXT",
         groups_page(tally("Sysops", 0) + tally("New Users", 2) + tally("Also Five", 2) +
                     tally("Banned", 1) + tally("Wrapped", 1))}}},
      {"TalliesOfEmptyNameFiles",
       {named("A").computer_type(1).group(0)},
       {{"system/Computer.", ""}, {"system/groups.", "NAME never completed\n"}},
       "-PG",
       {{"COMP.TXT", computers_page("")}, {"UGRP.TXT", groups_page("")}}},
      // Upper-case names without the dot, CR LF line ends and a Ctrl-Z at the end, in
      // a directory named with backslashes and a trailing one (the users are there).
      {"NameFilesCopiedFromDos",
       {},
       {{"ORVSTATS.CFG", std::string(kConfig) + "APATH .\\BOARD\\\n"},
        {"BOARD/USERS", named("A").computer_type(2).group(9).bytes() +
                            named("B").computer_type(1).group(9).bytes()},
        {"BOARD/SYSTEM/COMPUTER", "Amiga\r\nAtari ST\r\n\x1aIgnored\r\n"},
        {"BOARD/SYSTEM/GROUPS", "NAME Users\r\nNUMBER 9\r\n\x1a"}},
       "-PG",
       {{"COMP.TXT", computers_page(tally("Amiga", 1) + tally("Atari ST", 1))},
        {"UGRP.TXT", groups_page(tally("Users", 2))}}},
      {"NameFilesBeyondTwentyEntries",
       {named("A").computer_type(20).group(20), named("B").computer_type(21).group(21)},
       {{"system/Computer.", types}, {"system/groups.", groups}},
       "-PG",
       {{"COMP.TXT", computers_page(types_body)}, {"UGRP.TXT", groups_page(groups_body)}},
       nullptr,
       "Warning: Only the first 20 entries of ./system/Computer. are used\n"
       "Warning: Only the first 20 entries of ./system/groups. are used\n"},
  };
}

// The test framework finds this by the argument's type, so it must stay in the same namespace as
// ReportRun. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ReportRun& r, std::ostream* os) { *os << r.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one ReportsRun already derives from.
class ReportsRunCase : public ReportsRun, public testing::WithParamInterface<ReportRun> {};

TEST_P(ReportsRunCase, WritesTheWholeReports) {
  const ReportRun& c = GetParam();
  std::string bytes;
  for (const auto& u : c.users) bytes += u.bytes();
  // Written even when the case has no users, because an empty user file is a case of its own and a
  // missing one ends the run with an error.
  dir_.write("users.", bytes);
  for (const auto& [path, content] : c.files) dir_.write(path, content);
  RunResult r;
  if (c.date) {
    REQUIRE_FAKETIME();
    r = run_on(c.date, {c.flags});
  } else {
    r = run({c.flags});
  }
  ASSERT_EQ(0, r.status) << r.err;
  // Compared only where a case asks for it.
  if (c.err) {
    EXPECT_EQ(c.err, r.err);
  }
  // Here `page` is the expected bytes of the report and hides the function of that name.
  for (const auto& [file, page] : c.reports) EXPECT_EQ(page, report(file)) << file;
}

// The framework accepts only letters, digits and underscores in these names, and each must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Boards, ReportsRunCase, testing::ValuesIn(report_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// The whole set

TEST_F(ReportsRun, StarWritesAllFifteenReports) {
  // The star includes the two tallies, and without either name file the run would end with status
  // 3 at that report.
  dir_.write("system/Computer.", "PC\n");
  dir_.write("system/groups.", "NAME Users\nNUMBER 1\n");
  // This one user is a twit and belongs to the first computer type and to group 1, so the three
  // pages compared in full below each have something to show.
  users({named("Ann Ames").numcalls(12).computer_type(1).group(1).twit()});
  RunResult r = run({"-*"});
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* f : {"TTDK.TXT", "TTDN.TXT", "TTUK.TXT", "TTUN.TXT", "TTCL.TXT", "TTMP.TXT",
                        "TTTL.TXT", "CLBD.TXT", "TTMS.TXT", "BDAY.TXT", "TWIT.TXT", "COMP.TXT",
                        "UGRP.TXT", "ULST.TXT", "DOBB.TXT"})
    EXPECT_TRUE(dir_.exists(f)) << f;
  EXPECT_EQ(names_page("Twit List", pad("Ann Ames", 25)), report("TWIT.TXT"));
  EXPECT_EQ(computers_page(tally("PC", 1)), report("COMP.TXT"));
  EXPECT_EQ(groups_page(tally("Users", 1)), report("UGRP.TXT"));
}

}  // namespace
