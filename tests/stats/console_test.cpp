// Console transcoding of code page 437 bytes, checked against the C library's iconv.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "support/process.h"
#include "support/tempdir.h"

#include "platform/console.h"

namespace {

std::string LibraryUtf8(unsigned char c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == iconv_t(-1)) return {};
  char in[1] = {char(c)};
  char out[8];
  char* ip = in;
  char* op = out;
  std::size_t il = 1, ol = sizeof out;
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return std::string(out, sizeof out - ol);
}

TEST(Cp437ToUtf8, EveryByteMatchesTheCodePage) {
  if (LibraryUtf8(0xC4).empty()) GTEST_SKIP() << "no CP437 converter in this C library";
  for (int c = 0; c < 256; ++c) {
    if (c == 0) continue;
    char out[3];
    std::size_t n = cp437_to_utf8(static_cast<unsigned char>(c), out);
    std::string expected = c < 0x80 ? std::string(1, char(c)) : LibraryUtf8((unsigned char)c);
    EXPECT_EQ(expected, std::string(out, n)) << "byte " << c;
  }
  char out[3];
  ASSERT_EQ(3u, cp437_to_utf8(0xC4, out));
  EXPECT_EQ("\xE2\x94\x80", std::string(out, 3));  // the rule line's box-drawing line
}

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
