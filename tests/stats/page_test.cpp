// The report page frame: clear code, centring, rule lines, footer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "reports/page.h"
#include "support/pages.h"
#include "support/tempdir.h"
#include "support/texts.h"

namespace {

// Sets the global configuration afresh before each test, since the tests overwrite the type, the
// codes and the board name. The codes are plain markers, so their places in the page are easy to
// see.
class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(config.type, "ANSI");
    std::strcpy(config.bbsname, "Board");
    std::strcpy(colour.textcode, "<t>");
    std::strcpy(colour.linecode, "<l>");
  }
  // The bytes of a page with `title` and no body.
  std::string Page(const char* title, int line_ends = 2) {
    ReportFile* out = open_report(dir_.path("page.txt").c_str());
    // Header and footer follow each other with no body between, and the file is read back straight
    // after the footer, with no report_close here.
    page_header(out, title, line_ends);
    page_footer(out);
    return dir_.read("page.txt");
  }
  TempDir dir_;
};

TEST_F(PageTest, WholePageInBothOutputTypes) {
  // Centring puts 40 minus half the length, rounded down, in front: 40 - 7 = 33 for the
  // 15-character title, 39 for "for", 38 for "Board".
  std::string body = "\r\n\r\n" + std::string(33, ' ') + "Top Ten Callers\r\n" +
                     std::string(39, ' ') + "for\r\n" + std::string(38, ' ') + "Board\r\n" + "<l>" +
                     kRule + "\r\n" + "<l>" + kRule + "\r\n{PC";
  EXPECT_EQ("<t>" ESC "[2J" + body, Page("Top Ten Callers"));
  std::strcpy(config.type, "ORVEX");
  EXPECT_EQ("<t>{CS" + body, Page("Top Ten Callers"));
  std::strcpy(config.type, "other");  // neither type: no clear code at all
  // An unknown type loses the text colour code along with the clear code, so the page opens
  // directly with the line ends.
  EXPECT_EQ(body, Page("Top Ten Callers"));
}

TEST_F(PageTest, SingleLineEndAfterTheClearCode) {
  // The cut keeps 56 bytes: the 3-byte marker, the 4-byte clear code, a line end, 36 blanks, the
  // 9-character title and its line end.
  EXPECT_EQ("<t>" ESC "[2J\r\n" + std::string(36, ' ') + "User List\r\n",
            Page("User List", 1).substr(0, 3 + 4 + 2 + 36 + 9 + 2));
}

TEST_F(PageTest, CentringRule) {
  const struct {
    int length;
    int spaces;
  } cases[] = {
      {28, 26}, {15, 33}, {59, 11}, {0, 40}, {1, 40}, {2, 39}, {79, 1}, {80, 0}, {81, 0}, {200, 0},
  };
  // Odd lengths round down, so 79 gives 40 - 39 = 1. From 80 on the count would reach zero or
  // below and is held at 0, and the text is written whole.
  for (const auto& c : cases) {
    std::string text(std::size_t(c.length), 'x');
    ReportFile* out = open_report(dir_.path("c.txt").c_str());
    write_centred(out, text.c_str());
    report_close(out);
    EXPECT_EQ(std::string(std::size_t(c.spaces), ' ') + text, dir_.read("c.txt"))
        << "length " << c.length;
  }
}

TEST_F(PageTest, EmptyCodesLeaveTheLayoutAlone) {
  colour.textcode[0] = colour.linecode[0] = '\0';
  // An empty board name still gets its line: 40 blanks and a line end.
  config.bbsname[0] = '\0';
  std::string page = Page("T");
  EXPECT_EQ(ESC "[2J\r\n\r\n" + std::string(40, ' ') + "T\r\n" + std::string(39, ' ') + "for\r\n" +
                std::string(40, ' ') + "\r\n" + kRule + "\r\n" + kRule + "\r\n{PC",
            page);
}

}  // namespace
