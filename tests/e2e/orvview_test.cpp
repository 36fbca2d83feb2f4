// orvview run on the demo's bulletins in both code sets, and on files that are
// missing, unreadable or hostile, with whole output compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "bulletins.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

// Runs orvview in `cwd` with `input` as its standard input. The tests pass bare file names, which
// resolve against `cwd`, so the names in expected messages stay as typed, with no temporary path
// in them.
RunResult View(const std::vector<std::string>& args, const std::string& cwd,
               const std::string& input = "") {
  RunOptions opt;
  opt.cwd = cwd;
  opt.input = input;
  return run_program(ORVVIEW_BIN, args, opt);
}

// The parameter names the code set. Both boards are built once and shared by the tests of both
// parameters, so a test must only read them: a file changed in one would change what later tests
// see.
class DemoBulletins : public testing::TestWithParam<const char*> {
 protected:
  // A board that failed to build is not reported here, which is why tests check `status` before
  // they trust its bulletins.
  static void SetUpTestSuite() {
    ansi_ = new DemoBoard("ANSI");
    orvex_ = new DemoBoard("ORVEX");
  }
  static void TearDownTestSuite() {
    delete ansi_;
    delete orvex_;
  }
  // Any parameter other than "ANSI" selects the ORVEX board, so a third code set needs its own
  // case here.
  const DemoBoard& board() const { return std::string(GetParam()) == "ANSI" ? *ansi_ : *orvex_; }
  static DemoBoard* ansi_;
  static DemoBoard* orvex_;
};
DemoBoard* DemoBulletins::ansi_ = nullptr;
DemoBoard* DemoBulletins::orvex_ = nullptr;

TEST_P(DemoBulletins, OnTheTerminal) {
  ASSERT_EQ(0, board().status);
  for (const char* name : kBulletinNames) {
    RunResult r = View({name}, board().dir.path());
    EXPECT_EQ(0, r.status) << name << r.err;
    EXPECT_EQ("", r.err) << name;
    EXPECT_EQ(expected_terminal(board().bulletin(name)), r.out) << name;
  }
}

TEST_P(DemoBulletins, AsAWebPage) {
  ASSERT_EQ(0, board().status);
  for (const char* name : kBulletinNames) {
    // With `--title` the page takes that text instead of the file's name, and a single file gets a
    // section without a heading, hence the empty first argument to `section_html`.
    RunResult r = View({"--html", "--title", "Bulletin", name}, board().dir.path());
    EXPECT_EQ(0, r.status) << name << r.err;
    EXPECT_EQ(
        expected_page("Bulletin", section_html("", expected_html_body(board().bulletin(name)))),
        r.out)
        << name;
  }
}

// The brace codes show exactly as the ANSI codes of the same colours.
TEST_P(DemoBulletins, BothCodeSetsLookTheSame) {
  for (const char* name : kBulletinNames) {
    for (const char* html : {"", "--html"}) {
      std::vector<std::string> args = {name};
      // The empty string stands for the terminal form and must not be passed on, since orvview
      // would receive it as an argument of its own.
      if (*html) args.insert(args.begin(), html);
      EXPECT_EQ(View(args, ansi_->dir.path()).out, View(args, orvex_->dir.path()).out)
          << name << " " << html;
    }
  }
}

// The parameter's text becomes the end of the test's name, so each value must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CodeSets, DemoBulletins, testing::Values("ANSI", "ORVEX"),
                         [](const auto& info) { return std::string(info.param); });

// googletest makes a new fixture object for each test, so each starts with its own directory and
// can count on a file it did not write being missing.
class Orvview : public testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(Orvview, SeveralFilesOnOnePage) {
  dir_.write("A.TXT", "{FBa\r\n");
  dir_.write("<B>.TXT", "b&\r\n");
  RunResult r = View({"--html", "A.TXT", "<B>.TXT"}, dir_.path());
  EXPECT_EQ(0, r.status);
  // Without `--title` the page's title is the file names joined by ", ", escaped like the
  // headings. The line end stays inside the colour's span, and CR LF becomes a single LF.
  EXPECT_EQ(expected_page("A.TXT, &lt;B&gt;.TXT",
                          section_html("A.TXT", "<span class=\"f10\">a\n</span>") +
                              section_html("&lt;B&gt;.TXT", "b&amp;\n")),
            r.out);
}

TEST_F(Orvview, SeveralFilesOnTheTerminalEachReset) {
  dir_.write("A.TXT", "{FBa");
  dir_.write("B.TXT", "b\r\n");
  RunResult r = View({"A.TXT", "B.TXT", "-"}, dir_.path(), "\x1b[1;31mc\n");
  EXPECT_EQ(0, r.status);
  // A.TXT ends without a line end, so one is added after its reset to start B.TXT on a new row;
  // B.TXT ends with its own and gets no second. `-` is read at its place among the files.
  EXPECT_EQ("\x1b[1;32ma" RESET "\nb\n" RESET "\x1b[1;31mc\n" RESET, r.out);
}

TEST_F(Orvview, UnreadableFilesAreNamedAndTheOthersShown) {
  dir_.write("A.TXT", "a\r\n");
  dir_.mkdir("DIR");
  RunResult r = View({"MISSING.TXT", "A.TXT", "DIR", "A.TXT"}, dir_.path());
  EXPECT_EQ(1, r.status);
  // A failure sets the exit status to 1 but does not stop the run, and a file named twice is shown
  // twice.
  EXPECT_EQ("a\n" RESET "a\n" RESET, r.out);
  EXPECT_EQ(
      "orvview: MISSING.TXT: No such file or directory\n"
      "orvview: DIR: Is a directory\n",
      r.err);

  r = View({"--html", "--title", "T", "A.TXT", "MISSING.TXT"}, dir_.path());
  EXPECT_EQ(1, r.status);
  // The heading stays although one section is left: it depends on how many files were named, not
  // on how many could be read.
  EXPECT_EQ(expected_page("T", section_html("A.TXT", "a\n")), r.out);
  EXPECT_EQ("orvview: MISSING.TXT: No such file or directory\n", r.err);
}

TEST_F(Orvview, StandardInput) {
  RunResult r = View({"--html", "-"}, dir_.path(), "{PC<x>");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(expected_page("standard input", section_html("", "&lt;x&gt;")), r.out);
}

// The width, title and iCE flag of a SAUCE record: the record and its comment
// block never show; a title that is markup is text on the page.
TEST_F(Orvview, SauceRecord) {
  // Twelve characters, then an X on blue with the blink code 5, so a width of 10 must wrap the row
  // and the iCE flag must change how the X looks.
  const std::string text = "0123456789ab\x1b[5;44mX\r\n";
  dir_.write("WIDE.ANS", text + "\x1a" + sauce_record("<b>Evil & Co</b>", 10, 1));
  // No Ctrl-Z comes before this comment block, so the record's count of one comment line, 64 bytes
  // after "COMNT", is what keeps it hidden. Width 0 sets no wrapping, and without the flag code 5
  // stays blink.
  dir_.write("NOTE.ANS", text + "COMNT" + std::string(64, 'c') + sauce_record("", 0, 0, 1));
  const std::string wrapped = "0123456789\nab\x1b[0;104mX\n" RESET;  // iCE: a bright background
  EXPECT_EQ(wrapped, View({"WIDE.ANS"}, dir_.path()).out);
  EXPECT_EQ("0123456789ab\x1b[5;44mX\n" RESET, View({"NOTE.ANS"}, dir_.path()).out);
  // `--columns` overrides the record's width of 10 but not its iCE flag: twelve characters fill
  // two rows of 6, and the X opens a third, the line end coming before its colour codes.
  EXPECT_EQ("012345\n6789ab\n\x1b[0;104mX\n" RESET,
            View({"--columns", "6", "WIDE.ANS"}, dir_.path()).out);
  // From a pipe the end cannot be read first: the text ends at the Ctrl-Z.
  EXPECT_EQ("0123456789ab\x1b[5;44mX\n" RESET, View({"-"}, dir_.path(), dir_.read("WIDE.ANS")).out);

  // Only the record with a title and a width adds the second heading and the style. Blue is
  // background 1, and iCE turns it into 1 + 8 = 9, so the same X is `b9` in one section and `b1`
  // in the other.
  RunResult r = View({"--html", "--title", "T", "WIDE.ANS", "NOTE.ANS"}, dir_.path());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      expected_page("T",
                    "<section>\n<h2>WIDE.ANS</h2>\n"
                    "<h2 class=\"title\">&lt;b&gt;Evil &amp; Co&lt;/b&gt;</h2>\n"
                    "<pre class=\"bulletin\" style=\"width: 10ch\">\n"
                    "0123456789\nab<span class=\"b9\">X\n</span></pre>\n</section>\n" +
                        section_html("NOTE.ANS", "0123456789ab<span class=\"b1\">X\n</span>")),
      r.out);
}

TEST_F(Orvview, CommandLine) {
  // Status 2 is a command line that cannot be used, 1 a file that cannot be read. No file A exists
  // here, yet the status 2 cases complain of the option alone, so a bad option is reported without
  // a message about the file.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out_starts;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: orvview [--html] [--title TEXT] [--columns N] FILE...\n", ""},
      {{"--version"}, 0, "orvview (OrvexBBS sysop kit) ", ""},
      {{}, 2, "", "orvview: no file given (- reads standard input)\nTry 'orvview --help'.\n"},
      {{"--html"},
       2,
       "",
       "orvview: no file given (- reads standard input)\nTry 'orvview --help'.\n"},
      {{"-x", "A"}, 2, "", "orvview: unknown option '-x'\nTry 'orvview --help'.\n"},
      {{"A", "--title"},
       2,
       "",
       "orvview: option needs a value: '--title'\nTry 'orvview --help'.\n"},
      {{"--", "--html"}, 1, "", "orvview: --html: No such file or directory\n"},
      {{"A", "--columns"},
       2,
       "",
       "orvview: option needs a value: '--columns'\nTry 'orvview --help'.\n"},
      {{"--columns", "0", "A"},
       2,
       "",
       "orvview: --columns takes 1 to 1000, not '0'\nTry 'orvview --help'.\n"},
      {{"--columns", "1001", "A"},
       2,
       "",
       "orvview: --columns takes 1 to 1000, not '1001'\nTry 'orvview --help'.\n"},
      {{"--columns", "4x", "A"},
       2,
       "",
       "orvview: --columns takes 1 to 1000, not '4x'\nTry 'orvview --help'.\n"},
      // What the sysop typed is shown, its control bytes escaped, never acted upon.
      {{"-\x1b]0;x\x07", "A"},
       2,
       "",
       "orvview: unknown option '-\\x1b]0;x\\x07'\nTry 'orvview --help'.\n"},
      {{"\x1b[2J\x1b[31mGONE.TXT"},
       1,
       "",
       "orvview: \\x1b[2J\\x1b[31mGONE.TXT: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    RunResult r = View(c.args, dir_.path());
    std::string line = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.status, r.status) << line;
    // Only the start is compared, so the rest of the help and the version number can change
    // freely.
    EXPECT_EQ(0u, r.out.find(c.out_starts)) << line << ": " << r.out;
    // Every string starts with an empty one, so the check above proves nothing for these cases and
    // the output must be compared whole.
    if (!*c.out_starts) {
      EXPECT_EQ("", r.out) << line;
    }
    EXPECT_EQ(c.err, r.err) << line;
  }
}

}  // namespace
