// orvview's reader, its screen and both renderings on any bytes at all, drawn as
// wide as the second byte says and with iCE colours when the third is odd, the
// input's last 128 bytes read as a SAUCE record for the page's title. Beyond the
// sanitizers, each input must give:
//   - the same output whole and fed in two pieces split where the first byte says;
//   - on the terminal, valid UTF-8 with no control byte but LF and the ESC of an
//     SGR sequence "\033[" digits and ';' "m";
//   - on the page, valid UTF-8 in which every "<" begins one of orvview's own tags
//     and every "&" one of its character references.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "view/decoder.h"
#include "view/html.h"
#include "view/sauce.h"
#include "view/screen.h"
#include "view/terminal.h"

namespace {

struct Drawing {
  int columns = Screen::kDefaultColumns;
  bool ice = false;
  Sauce sauce;
};

Drawing drawing_of(const uint8_t* data, size_t size) {
  Drawing d;
  if (size > 1) d.columns = 1 + data[1] % 160;
  if (size > 2) d.ice = data[2] & 1;
  if (size >= kSauceRecordBytes) read_sauce(data + size - kSauceRecordBytes, &d.sauce);
  return d;
}

template <typename View>
void feed(View& view, const Drawing& d, const uint8_t* data, size_t size, size_t split) {
  Screen screen(view);
  BulletinDecoder decoder(screen);
  screen.begin(d.columns, d.ice);
  decoder.feed(data, split);
  decoder.feed(data + split, size - split);
  decoder.finish();
  screen.finish();
  view.end_file();
}

std::string terminal(const uint8_t* data, size_t size, size_t split) {
  StringOutput out;
  TerminalView view(out);
  feed(view, drawing_of(data, size), data, size, split);
  return out.text;
}

std::string page(const uint8_t* data, size_t size, size_t split) {
  StringOutput out;
  HtmlPage view(out, std::string_view(reinterpret_cast<const char*>(data), size), true);
  Drawing d = drawing_of(data, size);
  view.begin_file(std::string_view(reinterpret_cast<const char*>(data), size / 2), d.sauce.title,
                  d.columns);
  feed(view, d, data, size, split);
  view.end();
  return out.text;
}

void valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) std::abort();
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) std::abort();
    i += n;
  }
}

void check_terminal(const std::string& s) {
  valid_utf8(s);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      if (i + 1 >= s.size() || s[i + 1] != '[') std::abort();
      size_t k = i + 2;
      while (k < s.size() && (std::strchr("0123456789;", s[k]) && s[k])) ++k;
      if (k >= s.size() || s[k] != 'm') std::abort();
      i = k;
    } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
      std::abort();
    }
  }
}

bool at(const std::string& s, size_t i, const char* text) {
  return s.compare(i, std::strlen(text), text) == 0;
}

void check_page(const std::string& s) {
  valid_utf8(s);
  size_t body = s.find("<body>\n");
  if (body == std::string::npos) std::abort();
  for (size_t i = body; i < s.size(); ++i) {
    if (s[i] == '<') {
      // clang-format off
      static const char* const kTags[] = {
          "<body>", "</body>", "</html>", "<section>", "</section>", "<h2>",
          "<h2 class=\"title\">", "</h2>", "<pre class=\"bulletin\">",
          "<pre class=\"bulletin\" style=\"width: ", "</pre>", "</span>", "<span class=\""};
      // clang-format on
      bool known = false;
      for (const char* t : kTags) known = known || at(s, i, t);
      if (!known) std::abort();
    } else if (s[i] == '&') {
      if (!at(s, i, "&amp;") && !at(s, i, "&lt;") && !at(s, i, "&gt;") && !at(s, i, "&quot;"))
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t split = size == 0 ? 0 : data[0] % (size + 1);
  std::string whole = terminal(data, size, size);
  if (terminal(data, size, split) != whole) std::abort();
  check_terminal(whole);
  std::string html = page(data, size, size);
  if (page(data, size, split) != html) std::abort();
  check_page(html);
  return 0;
}
