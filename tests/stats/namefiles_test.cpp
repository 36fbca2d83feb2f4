// Parsing the computer type and security group name files, over text given here
// and read in fgets-sized pieces as the DOS text reader hands them over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/namefiles.h"

namespace {

// Hands out `text` as fgets would: at most size - 1 characters, ending after a newline.
PieceSource pieces_of(const std::string& text) {
  // The position lives on the heap so that copies of the returned source all advance the same one;
  // a position held by value would let a copy start again from its own place in the text.
  auto pos = std::make_shared<std::size_t>(0);
  return [text, pos](char* buf, int size) {
    if (*pos >= text.size()) return false;
    std::size_t len = 0;
    // One byte of the buffer is kept back for the terminator, so a size of 64 gives pieces of up
    // to 63 characters.
    while (len < std::size_t(size - 1) && *pos + len < text.size()) {
      // The length is raised before the character is tested, so the newline is counted and stays
      // in the piece, as with fgets.
      if (text[*pos + len++] == '\n') break;
    }
    std::memcpy(buf, text.data() + *pos, len);
    buf[len] = '\0';
    *pos += len;
    return true;
  };
}

// Parses the text in its constructor and keeps the outcome for the test to inspect. The rows start
// zeroed, so one the parser never fills reads as an empty name.
struct Computers {
  COMPUTER rows[kNameRows] = {};
  int count = 0;
  bool overflow = false;
  explicit Computers(const std::string& text) {
    count = parse_computer_names(pieces_of(text), rows, kNameRows, &overflow);
  }
  std::string type(int k) const { return rows[k].Type; }
};

// The same for security groups. The zeroed rows matter to the keyword table below, which looks at
// row 0 even where the count is 0.
struct Groups {
  GROUP rows[kNameRows] = {};
  int count = 0;
  bool overflow = false;
  explicit Groups(const std::string& text) {
    count = parse_group_names(pieces_of(text), rows, kNameRows, &overflow);
  }
  std::string name(int k) const { return rows[k].Name; }
};

TEST(ComputerNames, OneEntryPerLineBlankLinesToo) {
  Computers c("PC compatible\nWorkstation\nOther\n");
  ASSERT_EQ(3, c.count);
  EXPECT_EQ("PC compatible", c.type(0));
  EXPECT_EQ("Workstation", c.type(1));
  EXPECT_EQ("Other", c.type(2));

  // A computer type is known by its line's position, so a blank line must take up a row; skipping
  // it would move Atari ST from type 3 to type 2.
  Computers blank("Amiga\n\nAtari ST\n");
  ASSERT_EQ(3, blank.count);
  EXPECT_EQ("", blank.type(1));
  EXPECT_EQ("Atari ST", blank.type(2));  // still type 3

  EXPECT_EQ(0, Computers("").count);
  Computers last("Amiga\nNeXT");  // no newline at the end
  ASSERT_EQ(2, last.count);
  EXPECT_EQ("NeXT", last.type(1));
  EXPECT_EQ("  padded  ", Computers("  padded  \n").type(0));  // blanks belong to the name
}

TEST(ComputerNames, LongLinesAreCutIntoPiecesOf63) {
  // The lengths sit around the 63-character piece: 62 plus its newline just fits, 63 pushes the
  // newline out, and 70 splits into 63 and 7.
  const std::string n62(62, 'a'), n63(63, 'b'), n70(70, 'c');
  Computers fits(n62 + "\n" + "Next\n");
  ASSERT_EQ(2, fits.count);
  EXPECT_EQ(n62, fits.type(0));

  // 63 characters fill the buffer; the newline then comes as a piece of its own.
  Computers full(n63 + "\n" + "Next\n");
  ASSERT_EQ(3, full.count);
  EXPECT_EQ(n63, full.type(0));
  EXPECT_EQ("", full.type(1));
  EXPECT_EQ("Next", full.type(2));

  Computers longer(n70 + "\n");
  ASSERT_EQ(2, longer.count);
  EXPECT_EQ(std::string(63, 'c'), longer.type(0));
  EXPECT_EQ(std::string(7, 'c'), longer.type(1));
}

TEST(ComputerNames, OnlyTheFirstTwentyAreStored) {
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "Type " + std::to_string(i) + "\n";
  // One row more than the parser is told about, filled with a known word, so that a write past the
  // twentieth row shows up.
  COMPUTER rows[kNameRows + 1] = {};
  std::strcpy(rows[kNameRows].Type, "guard");
  bool overflow = false;
  EXPECT_EQ(20, parse_computer_names(pieces_of(text), rows, kNameRows, &overflow));
  EXPECT_TRUE(overflow);
  EXPECT_STREQ("Type 20", rows[19].Type);
  EXPECT_STREQ("guard", rows[kNameRows].Type);  // nothing written past the table

  // A table that is exactly full is no overflow; the flag needs a twenty-first entry.
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "T\n";
  Computers exact(twenty);
  EXPECT_EQ(20, exact.count);
  EXPECT_FALSE(exact.overflow);
}

// The NUMBER line is what completes a group and moves on to the next row; NAME only sets the name
// of the group still open.
TEST(GroupNames, NameThenNumberCompletesAGroup) {
  Groups g("NAME Sysops\nNUMBER 100\nname New Users\nnumber 5\n");
  ASSERT_EQ(2, g.count);
  EXPECT_EQ("Sysops", g.name(0));
  EXPECT_EQ(100, g.rows[0].Number);
  EXPECT_EQ("New Users", g.name(1));
  EXPECT_EQ(5, g.rows[1].Number);
}

TEST(GroupNames, KeywordAndValueRules) {
  // Each row gives a text, the number of groups completed, and what row 0 then holds. In
  // TrailingNameNotCounted the last NAME has no NUMBER after it, so the count stays 1 and the
  // first group is unchanged.
  const struct {
    const char* row;
    const char* text;
    int count;
    const char* name0;
    int number0;
  } cases[] = {
      {"LeadingBlanksAndTab", "   NAME\tStaff\n\t NUMBER \t 7\n", 1, "Staff", 7},
      {"MixedCase", "NaMe Staff\nnUmBeR 7\n", 1, "Staff", 7},
      {"TrailingBlanksKept", "NAME Staff  \nNUMBER 7\n", 1, "Staff  ", 7},
      {"SecondNameWins", "NAME One\nNAME Two\nNUMBER 3\n", 1, "Two", 3},
      {"NumberWithoutName", "NUMBER 9\n", 1, "", 9},
      {"NameAloneIsEmpty", "NAME\nNUMBER 9\n", 1, "", 9},
      {"TrailingNameNotCounted", "NAME A\nNUMBER 1\nNAME B\n", 1, "A", 1},
      {"OtherKeywordsAndBlankLines", "\nCOLOUR red\n; NAME x\nNAME A\n\nNUMBER 1\n", 1, "A", 1},
      {"KeywordMustStandAlone", "NAMES A\nNUMBERS 1\nNAME B\nNUMBER 2\n", 1, "B", 2},
      {"NoLastNewline", "NAME A\nNUMBER 4", 1, "A", 4},
      {"Empty", "", 0, "", 0},
  };
  for (const auto& c : cases) {
    Groups g(c.text);
    EXPECT_EQ(c.count, g.count) << c.row;
    EXPECT_EQ(c.name0, g.name(0)) << c.row;
    EXPECT_EQ(c.number0, g.rows[0].Number) << c.row;
  }
}

TEST(GroupNames, LongLineIsParsedInPieces) {
  // The second piece of an over-long NAME line is a line of its own: here it reads
  // as the keyword NUMBER and completes a group.
  std::string line = "NAME " + std::string(58, 'x') + "NUMBER 12\n";
  // "NAME " and 58 letters make 63 characters, a full piece, so the next piece begins exactly at
  // the N of NUMBER. One letter more or less would break the keyword and no group would be
  // completed.
  Groups g(line);
  ASSERT_EQ(1, g.count);
  EXPECT_EQ(std::string(58, 'x'), g.name(0));
  EXPECT_EQ(12, g.rows[0].Number);
}

// Blanks, one optional sign, then digits up to the first other character; without digits the
// result is 0, which is why "- 5" gives 0. The value is kept modulo 65536 as a signed 16-bit
// number: 70000 - 65536 = 4464, and 32768 becomes -32768.
TEST(GroupNumber, DecimalWithSignAndWrap) {
  const struct {
    const char* text;
    int16_t number;
  } cases[] = {
      {"12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-1", -1},
      {"+5", 5},
      {" \t 42", 42},
      {"- 5", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"65536", 0},
      {"70000", 4464},
      {"-70000", -4464},
      {"99999999999999999999", -1},  // 10^20 - 1 is -1 modulo 65536
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.number, parse_group_number(c.text)) << "\"" << c.text << "\"";
}

TEST(GroupNames, OnlyTheFirstTwentyAreStored) {
  std::string text;
  // Groups 21 and 22 are complete, so they raise the overflow flag, yet the count stays at 20.
  for (int i = 1; i <= 22; ++i)
    text += "NAME G" + std::to_string(i) + "\nNUMBER " + std::to_string(i) + "\n";
  // An open name after the table is full is a further chance to write into the guard row, since a
  // name is seen before its number.
  text += "NAME Loose\n";
  GROUP rows[kNameRows + 1] = {};
  std::strcpy(rows[kNameRows].Name, "guard");
  bool overflow = false;
  EXPECT_EQ(20, parse_group_names(pieces_of(text), rows, kNameRows, &overflow));
  EXPECT_TRUE(overflow);
  EXPECT_STREQ("G20", rows[19].Name);
  EXPECT_EQ(20, rows[19].Number);
  EXPECT_STREQ("guard", rows[kNameRows].Name);

  // A NAME line after twenty groups, never completed, is no entry: no warning.
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "NAME G\nNUMBER 1\n";
  // Only completed groups count towards the overflow, so this differs from the case above in
  // having nothing but the loose name after the twentieth.
  Groups g(twenty + "NAME Loose\n");
  EXPECT_EQ(20, g.count);
  EXPECT_FALSE(g.overflow);
}

}  // namespace
