// The top-ten table: the insertion walk and its tie order, rows moved down into the
// overflow row, and the page's widest values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "reports/topten.h"
#include "support/tempdir.h"

namespace {

using Rows = std::vector<std::pair<std::string, int32_t>>;  // rows 0..9

// rank takes the table as an argument, so these tests give it one of their own, while the output
// and movedown tests below fill the global TTRA.
class RankTest : public testing::Test {
 protected:
  void SetUp() override {
    clear_rows(table_);
    // A marker in row 10: if it is still there after a rank, no row was pushed out.
    table_[10] = TTR{"overflow", -1};
  }
  void Rank(const Rows& entries) {
    for (const auto& [name, value] : entries) rank(table_, name.c_str(), value);
  }
  Rows Table() const {
    Rows rows;
    for (int r = 0; r < kTopTenRows; ++r) rows.emplace_back(table_[r].name, table_[r].data);
    return rows;
  }
  // Needs at least ten values, since they are indexed unchecked. Row 10 is not reset, so the
  // marker, or a row pushed out earlier, stays there.
  void Fill(const std::vector<int32_t>& values) {
    for (int r = 0; r < kTopTenRows; ++r) {
      table_[r] = TTR{};
      std::snprintf(table_[r].name, sizeof table_[r].name, "r%d", r);
      table_[r].data = values[std::size_t(r)];
    }
  }
  TTR table_[kTopTenRows + 1];
};

TEST_F(RankTest, WorkedExampleAnnBobCidDee) {
  // With all rows at 0, Ann climbs from row 4 to row 0, and Bob to row 1 below her 50. Cid's 0
  // equals row 4, so he stays there with empty rows above him.
  Rank({{"Ann", 50}, {"Bob", 20}, {"Cid", 0}});
  EXPECT_EQ((Rows{{"Ann", 50},
                  {"Bob", 20},
                  {"", 0},
                  {"", 0},
                  {"Cid", 0},
                  {"", 0},
                  {"", 0},
                  {"", 0},
                  {"", 0},
                  {"", 0}}),
            Table());
  // Dee climbs from row 4 past the zeros to Bob's equal 20, takes row 1 and pushes Bob to row 2
  // and Cid to row 5.
  Rank({{"Dee", 20}});
  EXPECT_EQ((Rows{{"Ann", 50},
                  {"Dee", 20},
                  {"Bob", 20},
                  {"", 0},
                  {"", 0},
                  {"Cid", 0},
                  {"", 0},
                  {"", 0},
                  {"", 0},
                  {"", 0}}),
            Table());
}

// One value ranked into a full table of 90, 80, ..., 10, 5 (rows named r0..r9).
struct FullTableCase {
  const char* name;  // the row's test name
  int32_t value;
  std::vector<int32_t> after;  // rows 0..9 afterwards
  const char* row9;            // the name in row 9 afterwards
  int32_t overflow;            // row 10 afterwards: what was pushed out, or untouched
  const char* overflow_name;
};
// For example, 35 walks down past 50 and 40, stops at the 30 in row 6 and moves r9 to row 10; 1
// finds no row at or below it and changes nothing.
const FullTableCase kFullTable[] = {
    {"BetweenTwoRows", 35, {90, 80, 70, 60, 50, 40, 35, 30, 20, 10}, "r8", 5, "r9"},
    {"BelowRowNineLeftOut", 1, {90, 80, 70, 60, 50, 40, 30, 20, 10, 5}, "r9", -1, "overflow"},
    {"EqualToRowNineTakesIt", 5, {90, 80, 70, 60, 50, 40, 30, 20, 10, 5}, "new", 5, "r9"},
    {"AboveTheTop", 95, {95, 90, 80, 70, 60, 50, 40, 30, 20, 10}, "r8", 5, "r9"},
    {"EqualToRowFour", 50, {90, 80, 70, 60, 50, 50, 40, 30, 20, 10}, "r8", 5, "r9"},
    {"JustAboveRowFour", 65, {90, 80, 70, 65, 60, 50, 40, 30, 20, 10}, "r8", 5, "r9"},
};

// RankTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RankIntoAFullTable : public RankTest, public testing::WithParamInterface<FullTableCase> {};

TEST_P(RankIntoAFullTable, PushesTheLastRowOutOrLeavesTheValueOut) {
  const FullTableCase& c = GetParam();
  Fill({90, 80, 70, 60, 50, 40, 30, 20, 10, 5});
  rank(table_, "new", c.value);
  for (int r = 0; r < kTopTenRows; ++r)
    EXPECT_EQ(c.after[std::size_t(r)], table_[r].data) << "row " << r;
  EXPECT_STREQ(c.row9, table_[9].name);
  EXPECT_EQ(c.overflow, table_[10].data);
  EXPECT_STREQ(c.overflow_name, table_[10].name);
}

// Test names must be unique and free of spaces, or googletest refuses them.
INSTANTIATE_TEST_SUITE_P(Values, RankIntoAFullTable, testing::ValuesIn(kFullTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RankTest, TiesFollowTheWalk) {
  // At row 4 itself: the newcomer goes above.
  Fill({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  rank(table_, "tie", 5);
  EXPECT_STREQ("tie", table_[4].name);
  EXPECT_STREQ("r4", table_[5].name);
  // Walking down: above all the equal rows.
  Fill({9, 8, 7, 6, 5, 3, 3, 3, 1, 0});
  rank(table_, "tie", 3);
  EXPECT_STREQ("tie", table_[5].name);
  // Walking up: just above the lowest of the equal rows.
  Fill({9, 7, 7, 7, 5, 4, 3, 2, 1, 0});
  rank(table_, "tie", 7);
  EXPECT_STREQ("tie", table_[3].name);
  EXPECT_STREQ("r3", table_[4].name);
}

TEST_F(RankTest, NegativeValuesStayOutWhileTheLowerRowsHoldZero) {
  Rank({{"neg", -5}, {"min", -2147483647 - 1}});
  EXPECT_EQ((Rows(10, {"", 0})), Table());
  // Once row 9 holds less, a negative value walks down to its place.
  Fill({9, 8, 7, 6, 5, 4, 3, 2, 1, -9});
  // -5 walks past the 1 in row 8 and takes row 9, because it is above -9.
  rank(table_, "neg", -5);
  EXPECT_EQ(-5, table_[9].data);
  EXPECT_STREQ("neg", table_[9].name);
}

TEST_F(RankTest, NamesOfThirtyFiveCharactersAreKeptWhole) {
  std::string n35(35, 'Z');
  rank(table_, n35.c_str(), 3);
  EXPECT_EQ(n35, table_[0].name);
}

// The value is right-aligned in ten columns after a name padded to forty (3 + 37 for Min). Eleven
// characters overrun that and shift the unit one column right instead of being cut, while
// 2147483647 fits exactly.
TEST(Output, TheLowestValueNeedsElevenColumns) {
  TempDir dir;
  std::strcpy(config.type, "ANSI");
  colour = COLOUR{};
  clear_rows(TTRA);
  TTRA[0] = TTR{"Min", -2147483647 - 1};
  TTRA[1] = TTR{"Max", 2147483647};
  std::string n35(35, 'N');
  std::strcpy(TTRA[2].name, n35.c_str());
  output(dir.path("o.txt").c_str(), "T", "u");
  std::string page = dir.read("o.txt");
  EXPECT_NE(std::string::npos,
            page.find("        1     Min" + std::string(37, ' ') + "-2147483648 u\r\n"));
  EXPECT_NE(std::string::npos,
            page.find("        2     Max" + std::string(37, ' ') + "2147483647 u\r\n"));
  EXPECT_NE(std::string::npos, page.find("        3     " + n35 + "              0 u\r\n"));
  EXPECT_NE(std::string::npos,
            page.find("       10     " + std::string(40, ' ') + "         0 u\r\n"));
}

TEST(Movedown, ShiftsRowsIntoTheOverflowRow) {
  for (int r = 0; r <= kTopTenRows; ++r) TTRA[r] = TTR{{char('a' + r), 0}, r};
  // Rows 7 to 9 go down one place: h, i and j land in rows 8 to 10 and k is lost. Row 7 itself
  // still holds h.
  movedown(7);
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "h", "i", "j"};
  for (int r = 0; r <= kTopTenRows; ++r) EXPECT_STREQ(names[r], TTRA[r].name) << r;
}

}  // namespace
