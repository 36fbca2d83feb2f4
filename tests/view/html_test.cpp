// The web page rendering: the colours each SGR sequence shows in, and text that can
// never become markup.
#include <gtest/gtest.h>

#include <string>

#include "view/decoder.h"
#include "view/html.h"
#include "view/screen.h"

namespace {

#define FFFD "\xEF\xBF\xBD"  // U+FFFD, the replacement character

// The <pre> content for `input` as the only file of a page.
std::string Body(const std::string& input) {
  StringOutput out;
  HtmlPage page(out, "t", false);
  Screen screen(page);
  BulletinDecoder decoder(screen);
  std::size_t start = out.text.size();
  page.begin_file("f");
  decoder.feed(reinterpret_cast<const unsigned char*>(input.data()), input.size());
  decoder.finish();
  screen.finish();
  page.end_file();
  std::string body = out.text.substr(start);
  const std::string open = "<section>\n<pre class=\"bulletin\">\n", close = "</pre>\n</section>\n";
  EXPECT_EQ(0u, body.find(open)) << body;
  EXPECT_EQ(body.size() - close.size(), body.rfind(close)) << body;
  return body.substr(open.size(), body.size() - open.size() - close.size());
}

TEST(HtmlRendering, ColoursOfEachAttribute) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"x", "x"},
      {"\x1b[1;34mx", "<span class=\"f9\">x</span>"},  // light: the upper half
      {"\x1b[2;34mx", "<span class=\"f1\">x</span>"},  // dim: the dark half
      {"\x1b[1;34m\x1b[2;32mx", "<span class=\"f2\">x</span>"},
      {"\x1b[1;34m\x1b[22mx", "<span class=\"f1\">x</span>"},
      {"\x1b[0;1mx", "<span class=\"f15\">x</span>"},  // WHITE
      {"\x1b[0;30mx", "<span class=\"f0\">x</span>"},  // DARKGRAY of the table: black
      {"\x1b[1;33m\x1b[0mx", "x"},
      {"\x1b[1;33m\x1b[mx", "x"},
      {"\x1b[33;44mx", "<span class=\"f6 b1\">x</span>"},
      {"\x1b[44mx", "<span class=\"b1\">x</span>"},
      {"\x1b[1;33;44m\x1b[39;49mx", "<span class=\"f15\">x</span>"},
      {"\x1b[1;31;7mx", "<span class=\"f0 b12\">x</span>"},  // reverse
      {"\x1b[7m\x1b[27mx", "x"},
      {"\x1b[31;8mx", "<span class=\"f0\">x</span>"},  // concealed: the background's colour
      {"\x1b[38;5;1mx", "x"},                          // extended colours skipped whole
      {"\x1b[38;2;1;2;30mx", "x"},
      {"\x1b[4;5;99;999999999999mx", "x"},
      {"{FEa\x1b[1;35mb\nc{F8d", "<span class=\"f13\">ab\nc</span>d"},  // one span for one colour
      {"{FE{FF{FBx", "<span class=\"f10\">x</span>"},                   // no empty spans
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Body(c.in)) << c.in;
}

// Far more than the page gathers before it writes (64 KiB): every unit comes out
// whole, each colour's span closed before the next text in another colour.
TEST(HtmlRendering, ABulletinLargerThanTheBufferComesWhole) {
  const std::string unit = "\x1b[0m\xC4 a&b<c>\xE1 \x1b[1;32mwon\r\n";
  std::string in, expected;
  for (int i = 0; i < 5000; ++i) {
    in += unit;
    expected +=
        (i > 0 ? "</span>" : "") + std::string("─ a&amp;b&lt;c&gt;ß <span class=\"f10\">won\n");
  }
  EXPECT_EQ(expected + "</span>", Body(in));
}

TEST(HtmlRendering, BulletinTextIsNeverMarkup) {
  EXPECT_EQ("&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp; \"'\n&lt;!--",
            Body("<script>alert(1)</script>&amp; \"'\r\n<!--"));
  EXPECT_EQ("\n\n", Body("\r\n\r\n"));  // the page's own line end after <pre> keeps the first
}

TEST(HtmlRendering, NamesAndTitlesAsText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<b>&\"x\"</b>", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"},
      {"Ärger ─ ok", "Ärger ─ ok"},  // UTF-8 kept
      {"a\xFF"
       "b\xC3",
       "a" FFFD "b" FFFD},                                 // invalid bytes as U+FFFD
      {"\xC0\xAF\xED\xA0\x80", FFFD FFFD FFFD FFFD FFFD},  // overlong, surrogate
      {"a\x1b[1mb\x7f\xC2\x9B"
       "c\n",
       "a[1mbc"},  // control characters left out
  };
  for (const auto& c : cases) {
    StringOutput out;
    write_html_text(out, c.in);
    EXPECT_EQ(c.out, out.text) << c.in;
  }
}

}  // namespace
