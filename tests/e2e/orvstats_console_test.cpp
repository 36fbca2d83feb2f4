// orvstats' console: on a terminal it clears the screen and turns its own code page
// 437 marks into UTF-8 only under a UTF-8 locale; on the journal (the stream
// JOURNAL_STREAM names) the rule line is UTF-8 in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/process.h"
#include "support/tempdir.h"

namespace {

// Runs orvstats with `arg` in `dir` with its console streams on a terminal under the
// locale `lang`; returns everything the terminal received.
std::string RunOnTerminal(const TempDir& dir, const char* arg, const char* lang) {
  return run_on_terminal(ORVSTATS_BIN, {arg}, dir.path(), lang);
}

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

TEST(ConsoleOnATerminal, ClearsTheScreenAndTranscodesOnlyUnderUtf8) {
  if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
  TempDir dir;
  dir.write("ORVSTATS.CFG", "");
  dir.write("users.", "");
  const std::string banner_start =
      "\n\nOrvexBBS User Statistics Generator!\nBy the OrvexBBS tools project\n"
      "Version 0.007 - 30th December 1995\n";
  EXPECT_EQ("\x1b[2J\x1b[H" + banner_start + Rule("\xE2\x94\x80") + "\n\n",
            RunOnTerminal(dir, "@ORVSTATS.CFG", "C.UTF-8"));
  EXPECT_EQ("\x1b[2J\x1b[H" + banner_start + Rule("\xC4") + "\n\n",
            RunOnTerminal(dir, "@ORVSTATS.CFG", "C"));
  // The report files themselves are never transcoded.
  RunOnTerminal(dir, "-C", "C.UTF-8");
  EXPECT_NE(std::string::npos, dir.read("TTCL.TXT").find(Rule("\xC4")));
}

// A name the sysop typed (here an @ argument in UTF-8) is shown as given; only the
// program's own code page 437 marks, the banner's rule, are turned into UTF-8.
TEST(ConsoleOnATerminal, NamesInMessagesAreShownAsGiven) {
  if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
  TempDir dir;
  dir.write("users.", "");
  const std::string name = "Z\xC3\xBCrich.cfg";  // "Zürich.cfg" in UTF-8, not there
  EXPECT_EQ("Config file '" + name + "' not found!\nI will just use the defaults then...\n"
            "\x1b[2J\x1b[H\n\nOrvexBBS User Statistics Generator!\n"
            "By the OrvexBBS tools project\nVersion 0.007 - 30th December 1995\n" +
                Rule("\xE2\x94\x80") + "\n\n",
            RunOnTerminal(dir, ("@" + name).c_str(), "C.UTF-8"));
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
  const std::string banner =
      "\n\nOrvexBBS User Statistics Generator!\nBy the OrvexBBS tools project\n"
      "Version 0.007 - 30th December 1995\n";
  RunResult r = run_program("/bin/sh", {"-c",
      "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$0\" @ORVSTATS.CFG", ORVSTATS_BIN}, o);
  EXPECT_EQ(banner + Rule("\xE2\x94\x80") + "\n\n", r.out);
  r = run_program("/bin/sh", {"-c", "JOURNAL_STREAM=1:1 exec \"$0\" @ORVSTATS.CFG", ORVSTATS_BIN}, o);
  EXPECT_EQ(banner + Rule("\xC4") + "\n\n", r.out);
}

}  // namespace
