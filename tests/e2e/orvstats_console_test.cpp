// orvstats' console: on a terminal it clears the screen and writes its own code page
// 437 marks (the banner's rule line) in the terminal's character set: UTF-8 under a
// UTF-8 locale and under one that names no set, the C library's conversion with a
// plain ASCII stand-in under another; on the journal (the stream JOURNAL_STREAM
// names) the rule line is UTF-8 in any locale. The report files never change.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/locales.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

const char kBannerStart[] =
    "\n\nOrvexBBS User Statistics Generator!\nBy the OrvexBBS tools project\n"
    "Version 0.007 - 30th December 1995\n";
const char kAnnounceCl[] = "Generating Report: Top Ten Callers\n";
const char kClear[] = "\x1b[2J\x1b[H";

std::string Rule(const std::string& piece) {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += piece;
  return rule;
}

// Whether the C.UTF-8 locale is there, leaving this process's locale as it was.
bool HaveUtf8Locale() {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = before ? before : "C";
  bool have_utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::setlocale(LC_CTYPE, saved.c_str());
  return have_utf8;
}

struct LocaleCase {
  const char* name;
  const char* lang;     // LANG; nullptr: unset
  const char* charmap;  // a de_DE locale of this set is built and used instead; "": none
  const char* rule;     // one piece of the rule line as the terminal gets it
};

const LocaleCase kLocales[] = {
    {"LangUnset", nullptr, "", "\xE2\x94\x80"},
    {"C", "C", "", "\xE2\x94\x80"},
    {"Posix", "POSIX", "", "\xE2\x94\x80"},
    {"CUtf8", "C.UTF-8", "", "\xE2\x94\x80"},
    {"NotInstalledUtf8", "xx_XX.UTF-8", "", "\xE2\x94\x80"},
    {"NotInstalledLatin1", "xx_XX.ISO-8859-1", "", "-"},  // the set the name gives
    {"Latin1", nullptr, "ISO-8859-1", "-"},               // no box drawing: the stand-in
    {"Koi8r", nullptr, "KOI8-R", "\x80"},                 // its own horizontal line
    {"CodePage437", nullptr, "IBM437", "\xC4"},
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleOnATerminal : public testing::TestWithParam<LocaleCase> {};

TEST_P(ConsoleOnATerminal, RuleLineInTheTerminalsSet) {
  const LocaleCase& c = GetParam();
  TempDir dir, locales;
  dir.write("ORVSTATS.CFG", "");
  dir.write("users.", "");
  RunOptions o;
  o.cwd = dir.path();
  if (!use_locale(o, c.lang, c.charmap, locales))
    GTEST_SKIP() << "cannot build de_DE." << c.charmap;
  RunResult r = run_merged(ORVSTATS_BIN, {"-C"}, o, true);
  EXPECT_EQ(kClear + (kBannerStart + Rule(c.rule)) + "\n\n" + kAnnounceCl, r.out);
  EXPECT_EQ(0, r.status);
  // The report files themselves are never transcoded.
  EXPECT_NE(std::string::npos, dir.read("TTCL.TXT").find(Rule("\xC4")));
}

INSTANTIATE_TEST_SUITE_P(Locales, ConsoleOnATerminal, testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

// A name the sysop typed (here an @ argument in UTF-8) is shown as given; only the
// program's own code page 437 marks, the banner's rule, are turned into UTF-8. The
// message about the configuration file comes after the banner, so the screen clear
// leaves it on the screen.
TEST(ConsoleMessages, NamesAreShownAsGiven) {
  if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
  TempDir dir;
  dir.write("users.", "");
  const std::string name = "Z\xC3\xBCrich.cfg";  // "Zürich.cfg" in UTF-8, not there
  EXPECT_EQ(kClear + (kBannerStart + Rule("\xE2\x94\x80")) + "\n\n" + "Config file '" + name +
                "' not found!\nI will just use the defaults then...\n" + kAnnounceCl,
            run_on_terminal(ORVSTATS_BIN, {"@" + name, "-C"}, dir.path(), "C.UTF-8"));
}

// Under a systemd service or timer the console is the journal, which JOURNAL_STREAM
// names (here the shell sets it to its own standard output): the rule line arrives as
// UTF-8 in any locale, without a clear code; any other pipe keeps the raw bytes.
TEST(ConsoleOnTheJournal, RuleLineIsUtf8) {
  TempDir dir;
  dir.write("ORVSTATS.CFG", "");
  dir.write("users.", "");
  RunOptions o;
  o.cwd = dir.path();
  o.setenv = {"LANG=C"};
  o.unsetenv = {"LC_ALL", "LC_CTYPE"};
  RunResult r = run_program(
      "/bin/sh",
      {"-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$0\" -C", ORVSTATS_BIN}, o);
  EXPECT_EQ(kBannerStart + Rule("\xE2\x94\x80") + "\n\n" + kAnnounceCl, r.out);
  r = run_program("/bin/sh", {"-c", "JOURNAL_STREAM=1:1 exec \"$0\" -C", ORVSTATS_BIN}, o);
  EXPECT_EQ(kBannerStart + Rule("\xC4") + "\n\n" + kAnnounceCl, r.out);
}

}  // namespace
