// The nightly bulletins as orvstats-nightly.service runs them: its ExecStart= and
// ExecStartPost= command lines, with systemd's $$ and %% undone and the shipped
// paths put in place of the test's, in the board's directory, with the console on
// the journal (the stream JOURNAL_STREAM names).
#include <gtest/gtest.h>

#include <filesystem>

#include "board.h"
#include "support/files.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A command line of the unit as the shell runs it: systemd's escapes undone and
// the installed programs and the board's directory replaced.
std::string as_shell_command(std::string line, const std::string& board) {
  auto replace_all = [&line](const std::string& from, const std::string& to) {
    for (std::size_t at = line.find(from); at != std::string::npos;
         at = line.find(from, at + to.size()))
      line.replace(at, from.size(), to);
  };
  replace_all("$$", "$");
  replace_all("%%", "%");
  replace_all("/usr/local/bin/orvstats", ORVSTATS_BIN);
  replace_all("/usr/local/bin/orvview", ORVVIEW_BIN);
  replace_all("/srv/bbs", board);
  return line;
}

TEST(NightlyService, WritesTheBulletinsAndTheirWebCopies) {
  TempDir dir;
  fs::copy(SOURCE_DIR "/examples/bbs", dir.path("bbs"), fs::copy_options::recursive);
  const std::string board = dir.path("bbs");
  ASSERT_EQ("/srv/bbs", shipped_unit_value("orvstats-nightly.service", "WorkingDirectory"));
  // WorkingDirectory= is the one place that names the board: a sysop's drop-in
  // that sets it moves the whole run.
  for (const std::string& line :
       lines_of(read_file(SOURCE_DIR "/contrib/orvstats-nightly.service")))
    if (!line.empty() && line[0] != '#' && line.rfind("WorkingDirectory=", 0) != 0) {
      EXPECT_EQ(std::string::npos, line.find("/srv/bbs")) << line;
    }

  RunOptions o;
  o.cwd = board;
  for (const char* key : {"ExecStart", "ExecStartPost"}) {
    const std::string line = shipped_unit_value("orvstats-nightly.service", key);
    ASSERT_NE("", line) << key;
    RunResult r = run_program(
        "/bin/sh",
        {"-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec /bin/sh -c \"$0\"",
         as_shell_command(line, board)},
        o);
    ASSERT_EQ(0, r.status) << key << ": " << r.out << r.err;
    EXPECT_EQ("", r.err) << key;
    if (std::string(key) == "ExecStart") {
      EXPECT_NE(std::string::npos, r.out.find("\xE2\x94\x80\xE2\x94\x80")) << "no UTF-8 rule";
      EXPECT_EQ(std::string::npos, r.out.find('\xC4')) << "code page 437 in the journal";
    }
  }
  int bulletins = 0;
  for (const auto& e : fs::directory_iterator(board)) {
    if (e.path().extension() != ".TXT") continue;
    ++bulletins;
    const fs::path page = fs::path(board) / "www" / (e.path().stem().string() + ".html");
    EXPECT_TRUE(fs::exists(page)) << page;
  }
  EXPECT_EQ(15, bulletins);
  int pages = 0;
  for (const auto& e : fs::directory_iterator(fs::path(board) / "www")) {
    EXPECT_EQ(".html", e.path().extension()) << e.path() << " left behind";
    ++pages;
  }
  EXPECT_EQ(15, pages);
}

}  // namespace
