#include "view/html.h"

#include <cstdio>

#include "codes/colour.h"
#include "codes/cp437.h"
#include "view/utf8text.h"

namespace {

constexpr int kDefaultForeground = 7;  // LIGHTGRAY, the screen's colour after a reset
constexpr int kDefaultBackground = 0;  // BLACK

constexpr std::size_t kTextBuffer = 4096;  // the page's text gathered per write
constexpr std::size_t kLongestForm = sizeof "&amp;" - 1;  // the most a bulletin byte becomes

const char kHeadStart[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";

// The page's look: black, and 80 columns of a monospace font for each bulletin; a
// line longer than 80 columns goes on in the next row, as on the callers' screens.
const char kStyleStart[] =
    "</title>\n"
    "<style>\n"
    "body { margin: 0; padding: 1em; background: #000000; color: #AAAAAA; }\n"
    "h2 { margin: 0 0 0.5em; font: bold 1em monospace; }\n"
    "section { margin: 0 0 2em; }\n"
    "pre.bulletin { box-sizing: content-box; width: 80ch; margin: 0; padding: 0;\n"
    "  font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;\n"
    "  line-height: 1.2; white-space: pre-wrap; overflow-wrap: anywhere;\n"
    "  background: #000000; color: #AAAAAA; }\n";

const char kHeadEnd[] =
    "</style>\n"
    "</head>\n"
    "<body>\n";

void write_colour_rules(Output& out) {
  char rule[80];
  for (int i = 0; i < kColourNames; ++i) {
    int n = std::snprintf(rule, sizeof rule, ".f%d { color: #%06X; }\n", i, kColourTable[i].rgb);
    out.write(rule, std::size_t(n));
  }
  for (int i = 0; i < kColourNames; ++i) {
    int n = std::snprintf(rule, sizeof rule, ".b%d { background-color: #%06X; }\n", i,
                          kColourTable[i].rgb);
    out.write(rule, std::size_t(n));
  }
}

}  // namespace

void write_html_text(Output& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t len = text.size();
  while (len > 0) {
    unsigned code = 0;
    std::size_t n = utf8_sequence(s, len, &code);
    if (n == 0) {
      out.put("\xEF\xBF\xBD");  // U+FFFD for a byte that is not UTF-8
      n = 1;
    } else if (code == '&') {
      out.put("&amp;");
    } else if (code == '<') {
      out.put("&lt;");
    } else if (code == '>') {
      out.put("&gt;");
    } else if (code == '"') {
      out.put("&quot;");
    } else if (code >= 0x20 && !(code >= 0x7F && code <= 0x9F)) {
      out.write(reinterpret_cast<const char*>(s), n);
    }
    s += n;
    len -= n;
  }
}

HtmlPage::HtmlPage(Output& out, std::string_view title, bool headed)
    : out_(out), headed_(headed) {
  out_.put(kHeadStart);
  write_html_text(out_, title);
  out_.put(kStyleStart);
  write_colour_rules(out_);
  out_.put(kHeadEnd);
}

void HtmlPage::begin_file(std::string_view name) {
  out_.put("<section>\n");
  if (headed_) {
    out_.put("<h2>");
    write_html_text(out_, name);
    out_.put("</h2>\n");
  }
  // The parser drops a line end right after <pre>: this one, not the bulletin's own.
  out_.put("<pre class=\"bulletin\">\n");
  rendition_ = Rendition();
}

void HtmlPage::settle_span() {
  int fg = rendition_.shown_foreground();
  int bg = rendition_.shown_background();
  if (open_fg_ >= 0 && fg == open_fg_ && bg == open_bg_) return;
  if (open_fg_ < 0 && fg == kDefaultForeground && bg == kDefaultBackground) return;
  if (open_fg_ >= 0) out_.put("</span>");
  open_fg_ = open_bg_ = -1;
  if (fg == kDefaultForeground && bg == kDefaultBackground) return;
  char tag[40];
  int n;
  if (bg == kDefaultBackground)
    n = std::snprintf(tag, sizeof tag, "<span class=\"f%d\">", fg);
  else if (fg == kDefaultForeground)
    n = std::snprintf(tag, sizeof tag, "<span class=\"b%d\">", bg);
  else
    n = std::snprintf(tag, sizeof tag, "<span class=\"f%d b%d\">", fg, bg);
  out_.write(tag, std::size_t(n));
  open_fg_ = fg;
  open_bg_ = bg;
}

void HtmlPage::text(const unsigned char* bytes, std::size_t len) {
  settle_span();
  char buf[kTextBuffer];
  std::size_t used = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (sizeof buf - used < kLongestForm) {
      out_.write(buf, used);
      used = 0;
    }
    unsigned char c = bytes[i];
    const char* reference = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    if (reference) {
      for (; *reference; ++reference) buf[used++] = *reference;
    } else {
      used += cp437_to_utf8(c, buf + used);
    }
  }
  out_.write(buf, used);
}

void HtmlPage::line_end() { out_.put("\n"); }

void HtmlPage::rendition(std::string_view sgr) { rendition_.apply(sgr); }

void HtmlPage::end_file() {
  if (open_fg_ >= 0) out_.put("</span>");
  open_fg_ = open_bg_ = -1;
  out_.put("</pre>\n</section>\n");
}

void HtmlPage::end() { out_.put("</body>\n</html>\n"); }
