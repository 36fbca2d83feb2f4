#include "view/html.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codes/colour.h"
#include "codes/cp437.h"
#include "view/charforms.h"
#include "view/utf8text.h"

namespace {

constexpr int kDefaultForeground = 7;  // LIGHTGRAY, the screen's colour after a reset
constexpr int kDefaultBackground = 0;  // BLACK

const char kHeadStart[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";

// The page's look: black, and 80 columns of a monospace font for each bulletin (a
// width of its own where it is drawn wider or narrower), its rows as the screen drew
// them: never wrapped again, and touching, so that block graphics join up as on the
// callers' screens.
const char kStyleStart[] =
    "</title>\n"
    "<style>\n"
    "body { margin: 0; padding: 1em; background: #000000; color: #AAAAAA; }\n"
    "h2 { margin: 0 0 0.5em; font: bold 1em monospace; }\n"
    "section { margin: 0 0 2em; }\n"
    "pre.bulletin { box-sizing: content-box; width: 80ch; margin: 0; padding: 0;\n"
    "  font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;\n"
    "  line-height: 1; white-space: pre;\n"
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
    : out_(out), buffer_(out), headed_(headed) {
  out_.put(kHeadStart);
  write_html_text(out_, title);
  out_.put(kStyleStart);
  write_colour_rules(out_);
  out_.put(kHeadEnd);
}

void HtmlPage::begin_file(std::string_view name, std::string_view sauce_title, int columns) {
  buffer_.flush();  // what came before goes first: the names are written to out_ itself
  out_.put("<section>\n");
  if (headed_) {
    out_.put("<h2>");
    write_html_text(out_, name);
    out_.put("</h2>\n");
  }
  if (!sauce_title.empty()) {
    std::string title;
    for (unsigned char c : sauce_title) {
      char form[3];
      title.append(form, cp437_to_utf8(c, form));
    }
    out_.put("<h2 class=\"title\">");
    write_html_text(out_, title);
    out_.put("</h2>\n");
  }
  // The parser drops a line end right after <pre>: this one, not the bulletin's own.
  if (columns == Screen::kDefaultColumns) {
    out_.put("<pre class=\"bulletin\">\n");
  } else {
    char pre[64];
    int n =
        std::snprintf(pre, sizeof pre, "<pre class=\"bulletin\" style=\"width: %dch\">\n", columns);
    out_.write(pre, std::size_t(n));
  }
}

namespace {

// Appends the decimal digits of `n` (0 to 99) at `at`; returns the end.
char* put_number(char* at, int n) {
  if (n >= 10) *at++ = static_cast<char>('0' + n / 10);
  *at++ = static_cast<char>('0' + n % 10);
  return at;
}

char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The longest opening tag: <span class="f15 b15">.
constexpr std::size_t kLongestTag = 32;

}  // namespace

void HtmlPage::settle_span(int fg, int bg) {
  if (open_fg_ >= 0 && fg == open_fg_ && bg == open_bg_) return;
  if (open_fg_ < 0 && fg == kDefaultForeground && bg == kDefaultBackground) return;
  if (open_fg_ >= 0) buffer_.put("</span>");
  open_fg_ = open_bg_ = -1;
  if (fg == kDefaultForeground && bg == kDefaultBackground) return;
  char* at = put_text(buffer_.room(kLongestTag), "<span class=\"");
  if (fg != kDefaultForeground) at = put_number(put_text(at, "f"), fg);
  if (fg != kDefaultForeground && bg != kDefaultBackground) *at++ = ' ';
  if (bg != kDefaultBackground) at = put_number(put_text(at, "b"), bg);
  buffer_.commit(put_text(at, "\">"));
  open_fg_ = fg;
  open_bg_ = bg;
}

void HtmlPage::row(const ScreenRow& r, bool line_end) {
  for (int k = 0; k < r.span_count; ++k) {
    const int from = r.spans[k].column;
    const int n = (k + 1 < r.span_count ? r.spans[k + 1].column : r.length) - from;
    int fg = foreground_of(r.spans[k].look), bg = background_of(r.spans[k].look);
    int open_fg = open_fg_ < 0 ? kDefaultForeground : open_fg_;
    int open_bg = open_fg_ < 0 ? kDefaultBackground : open_bg_;
    if (fg != open_fg || bg != open_bg) {
      // Blank cells show only their background: they go in any span of theirs.
      bool blanks = bg == open_bg;
      for (int i = 0; blanks && i < n; ++i) blanks = r.chars[from + i] == 0;
      if (!blanks) settle_span(fg, bg);
    }
    write_forms<false>(buffer_, page_forms(), r.chars + from, std::size_t(n));
  }
  if (line_end) {
    char* at = buffer_.room(1);
    *at = '\n';
    buffer_.commit(at + 1);
  }
}

void HtmlPage::end_file() {
  if (open_fg_ >= 0) buffer_.put("</span>");
  open_fg_ = open_bg_ = -1;
  buffer_.put("</pre>\n</section>\n");
  buffer_.flush();
}

void HtmlPage::end() {
  buffer_.flush();
  out_.put("</body>\n</html>\n");
}
