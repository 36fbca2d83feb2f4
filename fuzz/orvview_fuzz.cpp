// orvview's reader and both renderings on any bytes at all. Beyond the sanitizers,
// each input must give:
//   - the same output whole and fed in two pieces split where the first byte says;
//   - on the terminal, valid UTF-8 with no control byte but LF, TAB and the ESC of
//     an SGR sequence "\033[" digits and ';' "m";
//   - on the page, valid UTF-8 in which every "<" begins one of orvview's own tags
//     and every "&" one of its character references.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "view/decoder.h"
#include "view/html.h"
#include "view/terminal.h"

namespace {

template <typename View>
void feed(View& view, BulletinDecoder& decoder, const uint8_t* data, size_t size, size_t split) {
  decoder.feed(data, split);
  decoder.feed(data + split, size - split);
  decoder.finish();
  view.end_file();
}

std::string terminal(const uint8_t* data, size_t size, size_t split) {
  StringOutput out;
  TerminalView view(out);
  BulletinDecoder decoder(view);
  feed(view, decoder, data, size, split);
  return out.text;
}

std::string page(const uint8_t* data, size_t size, size_t split) {
  StringOutput out;
  HtmlPage view(out, std::string_view(reinterpret_cast<const char*>(data), size), true);
  BulletinDecoder decoder(view);
  view.begin_file(std::string_view(reinterpret_cast<const char*>(data), size / 2));
  feed(view, decoder, data, size, split);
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
    } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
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
      static const char* const kTags[] = {
          "<body>",     "</body>", "</html>",       "<section>",
          "</section>", "<h2>",    "</h2>",         "<pre class=\"bulletin\">",
          "</pre>",     "</span>", "<span class=\""};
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
