// The configuration step: keyword lines, defaults, normalisation and the warnings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "run.h"
#include "support/capture.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

// Runs readconfig against files in a temporary directory. The results land in the globals config,
// colour and files, which the tests then read.
class ReadConfigTest : public testing::Test {
 protected:
  // Runs readconfig on a file holding `text`; returns what went to standard error.
  std::string Read(const std::string& text) {
    dir_.write("ORVSTATS.CFG", text);
    return ReadFile(dir_.path("ORVSTATS.CFG"));
  }
  std::string ReadFile(const std::string& path) {
    // ConfigFile is a bare pointer, so the path is copied into a member that outlives this call;
    // pointing at the caller's temporary string would leave it dangling.
    path_ = path;
    ConfigFile = path_.c_str();
    // Capturing must begin before readconfig runs, or its warnings would be missed.
    CapturedOutput err;
    readconfig();
    return err.text();
  }
  // Puts a literal back, because ConfigFile would otherwise point into path_ after the fixture is
  // destroyed.
  void TearDown() override { ConfigFile = "ORVSTATS.CFG"; }

  TempDir dir_;
  std::string path_;
};

TEST_F(ReadConfigTest, MissingFileGivesBothMessagesAndEveryDefault) {
  std::string err = ReadFile(dir_.path("NONE.CFG"));
  EXPECT_EQ("Config file '" + dir_.path("NONE.CFG") +
                "' not found!\n"
                "I will just use the defaults then...\n",
            err);
  EXPECT_STREQ("Joe Sysop", config.sysop);
  EXPECT_STREQ("OrvexBBS Sample Board  +1 555 0100", config.bbsname);
  EXPECT_STREQ(".", config.apath);
  EXPECT_STREQ("ANSI", config.type);
  // With the default ANSI type all four colour codes are the light grey one.
  for (const char* code : {colour.namecode, colour.datacode, colour.textcode, colour.linecode})
    EXPECT_STREQ(LIGHTGRAY, code);
  // The two arrays are matched by position, so a file added to one needs its default name at the
  // same place in the other.
  const char* names[] = {files.dkfile, files.dnfile, files.ukfile, files.unfile, files.clfile,
                         files.mpfile, files.tlfile, files.cbfile, files.msfile, files.twfile,
                         files.bdfile, files.cofile, files.ugfile, files.ulfile, files.abfile};
  const char* expected[] = {"TTDK.TXT", "TTDN.TXT", "TTUK.TXT", "TTUN.TXT", "TTCL.TXT",
                            "TTMP.TXT", "TTTL.TXT", "CLBD.TXT", "TTMS.TXT", "TWIT.TXT",
                            "BDAY.TXT", "COMP.TXT", "UGRP.TXT", "ULST.TXT", "DOBB.TXT"};
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(expected[i], names[i]);
}

// One line of a configuration file and the sysop name it leaves.
TEST_F(ReadConfigTest, KeywordLineRules) {
  // The expected name is "Joe Sysop" wherever the line must not count. Rows with that result
  // follow rows that set another name, so they also show that readconfig restores the defaults on
  // each run.
  const struct {
    const char* why;
    const char* file;
    const char* sysop;
  } cases[] = {
      {"lower-case keyword, value keeps case and inner blank", "sysop Night Owl\n", "Night Owl"},
      {"tabs between keyword and value", "SYSOP\t\tNight Owl\n", "Night Owl"},
      {"CR LF line ends", "SYSOP Night Owl\r\n", "Night Owl"},
      {"leading blank: empty keyword", " SYSOP Night Owl\n", "Joe Sysop"},
      {"leading tab: empty keyword", "\tSYSOP Night Owl\n", "Joe Sysop"},
      {"comment", ";SYSOP Night Owl\n", "Joe Sysop"},
      {"keyword alone empties the field", "SYSOP\n", ""},
      {"keyword and blanks only", "SYSOP   \n", ""},
      {"trailing blanks and semicolons belong to the value", "SYSOP Owl ; x \n", "Owl ; x "},
      {"last occurrence wins", "SYSOP One\nSYSOP Two\n", "Two"},
      {"no final newline", "BBSNAME x\nSYSOP Last", "Last"},
      {"unknown keyword and blank lines ignored", "NOSUCHKEY value\n\n\nSYSOP A\n", "A"},
      {"Ctrl-Z ends the file", "SYSOP A\n\x1aSYSOP B\n", "A"},
      {"keyword must be whole", "SYSOPX B\nSYSO C\n", "Joe Sysop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ("", Read(c.file)) << c.why;
    EXPECT_STREQ(c.sysop, config.sysop) << c.why;
  }
}

TEST_F(ReadConfigTest, ValuesKeepInnerBlanksAndFileNamesAreTakenAsGiven) {
  // Four cases in one file: a repeated keyword takes the last value, a lower-case keyword works, a
  // keyword without a value empties the field, and DNFILE, which is absent, keeps its default.
  Read("DKFILE first.txt\nDKFILE DL TOP.TXT\nabfile ages\nCLFILE\n");
  EXPECT_STREQ("DL TOP.TXT", files.dkfile);
  EXPECT_STREQ("ages", files.abfile);
  EXPECT_STREQ("", files.clfile);
  EXPECT_STREQ("TTDN.TXT", files.dnfile);
}

TEST_F(ReadConfigTest, TypeIsUpperCasedOrForcedToAnsi) {
  // The value is upper-cased and must then equal one of the two types in full. An empty value is
  // as wrong as an unknown one: both give a warning and ANSI.
  const struct {
    const char* line;
    const char* type;
    bool warned;
  } cases[] = {
      {"TYPE orvex\n", "ORVEX", false}, {"TYPE Ansi\n", "ANSI", false},
      {"TYPE VT100\n", "ANSI", true},   {"TYPE\n", "ANSI", true},
      {"TYPE ANSI \n", "ANSI", true},  // the trailing blank is part of the value
  };
  for (const auto& c : cases) {
    std::string err = Read(c.line);
    EXPECT_STREQ(c.type, config.type) << c.line;
    EXPECT_EQ(c.warned ? "Incorrect TYPE value, using ANSI by default\n" : "", err) << c.line;
  }
}

TEST_F(ReadConfigTest, ColourNamesAreUpperCasedThenCoded) {
  // Names are matched after upper-casing, and one that is not known, grey or "WHITE " with its
  // blank, gives an empty code and not the default colour.
  Read("TEXTCOLOUR lightblue\nLINECOLOUR WHITE \nnamecolour Yellow\nDATACOLOUR grey\n");
  EXPECT_STREQ("LIGHTBLUE", colour.textcolour);
  EXPECT_STREQ("\x1b[1;34m", colour.textcode);
  EXPECT_STREQ("WHITE ", colour.linecolour);  // trailing blank kept: no colour
  EXPECT_STREQ("", colour.linecode);
  EXPECT_STREQ("\x1b[1;33m", colour.namecode);
  EXPECT_STREQ("", colour.datacode);
  // LINECOLOUR is not given this time, so its code is the default colour's in the ORVEX form; the
  // name from the previous file is gone.
  Read("TYPE ORVEX\nTEXTCOLOUR lightblue\n");
  EXPECT_STREQ("{FA", colour.textcode);
  EXPECT_STREQ("{F8", colour.linecode);  // every code follows the type
}

TEST_F(ReadConfigTest, ApathLosesOneTrailingBackslashAndTakesBackslashesAsSlashes) {
  // Just the final backslash goes and the others turn into slashes, so "C:\" leaves "C:" and a
  // lone backslash leaves an empty path.
  const struct {
    const char* value;
    const char* apath;
  } cases[] = {
      {"C:\\BBS\\", "C:/BBS"},  {"C:\\BBS", "C:/BBS"}, {"C:\\", "C:"}, {"\\", ""},
      {"/srv/bbs", "/srv/bbs"},
  };
  for (const auto& c : cases) {
    Read(std::string("APATH ") + c.value + "\n");
    EXPECT_STREQ(c.apath, config.apath) << c.value;
  }
}

TEST_F(ReadConfigTest, LongLineIsReadInPiecesOf300) {
  // 300 characters of BBSNAME line, then 100 more that form a line of their own.
  std::string first = "BBSNAME " + std::string(292, 'x');
  // 5 + 86 + 9 = 100 characters. The keyword has to start exactly at the 301st character of the
  // line: one place off, and the second piece would no longer begin with SYSOP.
  std::string second = "SYSOP" + std::string(86, ' ') + "Piece Two";
  // Checks the test's own arithmetic first, since the result below means nothing if the pieces
  // split elsewhere.
  ASSERT_EQ(300u, first.size());
  ASSERT_EQ(100u, second.size());
  std::string err = Read(first + second + "\n");
  // The 292-character value is refused, but the rest of the same line is still read as a line of
  // its own.
  EXPECT_EQ("Warning: BBSNAME value longer than 59 characters... Ignored\n", err);
  EXPECT_STREQ("Piece Two", config.sysop);
}

TEST_F(ReadConfigTest, OverlongValueIsRefusedAndTheEarlierValueKept) {
  // The field pointers refer to the globals, so they show the state after each Read. The earlier
  // values are ones that readconfig leaves unchanged: "Early" as a TYPE would be forced to ANSI,
  // and a lower-case colour would be upper-cased.
  const struct {
    std::string keyword;
    int capacity;
    const char* field;
    std::string earlier;  // as the field holds it after readconfig
  } cases[] = {
      {"SYSOP", 35, config.sysop, "Early"},         {"BBSNAME", 59, config.bbsname, "Early"},
      {"APATH", 35, config.apath, "Early"},         {"TYPE", 5, config.type, "ORVEX"},
      {"TEXTCOLOUR", 12, colour.textcolour, "RED"}, {"ULFILE", 35, files.ulfile, "Early"},
  };
  for (const auto& c : cases) {
    std::string fits(std::size_t(c.capacity), 'A');
    // A valid line comes first and one a single character too long second. Refusing the whole
    // value, rather than cutting it, is what leaves the earlier one in place.
    std::string err = Read(c.keyword + " " + c.earlier + "\n" + c.keyword + " " + fits + "B\n");
    EXPECT_EQ("Warning: " + c.keyword + " value longer than " + std::to_string(c.capacity) +
                  " characters... Ignored\n",
              err);
    EXPECT_EQ(c.earlier, c.field) << c.keyword;
    Read(c.keyword + " " + fits + "\n");  // exactly the capacity fits
    // Five letters A fit the TYPE field but name no type, so the field ends up as ANSI and cannot
    // be compared with the input.
    if (c.keyword != "TYPE") {
      EXPECT_EQ(fits, c.field) << c.keyword;
    }
  }
  // The keyword is named as the table spells it, whatever case the file used.
  EXPECT_EQ("Warning: SYSOP value longer than 35 characters... Ignored\n",
            Read("sysop " + std::string(36, 'x') + "\n"));
}

TEST_F(ReadConfigTest, KeywordLookupIgnoresCaseAndKnowsAllTwentyThree) {
  // The order is that of the keyword table: LookupKeyword returns the position counted from 1,
  // which keeps 0 free for a keyword not found. A keyword inserted in the table shifts the numbers
  // of those after it.
  const char* names[] = {"SYSOP",  "BBSNAME", "APATH",  "NAMECOLOUR", "DATACOLOUR", "DKFILE",
                         "DNFILE", "UKFILE",  "UNFILE", "CLFILE",     "MPFILE",     "MSFILE",
                         "TLFILE", "CBFILE",  "TWFILE", "BDFILE",     "COFILE",     "UGFILE",
                         "ABFILE", "ULFILE",  "TYPE",   "TEXTCOLOUR", "LINECOLOUR"};
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(i + 1, LookupKeyword(names[i])) << names[i];
    std::string lower = names[i];
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(i + 1, LookupKeyword(lower.c_str())) << lower;
  }
  EXPECT_EQ(0, LookupKeyword(""));
  EXPECT_EQ(0, LookupKeyword("NOSUCHKEY"));
  // The entry after the 23 keywords has a null name, marking the end of the table.
  EXPECT_EQ(nullptr, KeyWord[23].Name);
}

TEST_F(ReadConfigTest, ReadConfigReportsWhetherTheFileWasRead) {
  dir_.write("A.CFG", "SYSOP x\n");
  // Holds back the messages about B.CFG so that they do not clutter the test's output; this test
  // looks only at the return values.
  CapturedOutput err;  // the messages of the missing file
  // Unlike readconfig, ReadConfig takes the path as an argument, so ConfigFile need not be set
  // here.
  EXPECT_EQ(0, ReadConfig(dir_.path("A.CFG").c_str()));
  EXPECT_EQ(-1, ReadConfig(dir_.path("B.CFG").c_str()));
}

}  // namespace
