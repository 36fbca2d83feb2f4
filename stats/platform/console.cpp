// Console output. Whether a stream is a terminal, and whether the locale's character
// set is UTF-8, is decided here once per stream.
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/reportfile.h"

namespace {

// Unicode code points of code page 437 bytes 0x80..0xFF.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool locale_is_utf8() {
  static const bool utf8 = [] {
    // Ask the environment's locale without keeping it: the rest of the program runs
    // in the "C" locale, so number formats never change.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    bool is_utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
      const char* set = ::nl_langinfo(CODESET);
      is_utf8 = set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return is_utf8;
  }();
  return utf8;
}

bool transcodes(int fd) {
  static int answer[3] = {-1, -1, -1};  // per descriptor 0..2: unknown, no, yes
  if (fd < 0 || fd > 2) return false;
  if (answer[fd] < 0) answer[fd] = (::isatty(fd) && locale_is_utf8()) ? 1 : 0;
  return answer[fd] == 1;
}

void write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= std::size_t(n);
  }
}

// `text` in UTF-8, each byte taken as code page 437.
std::string utf8_of(const char* text) {
  std::string out;
  char bytes[3];
  for (; *text; ++text) out.append(bytes, cp437_to_utf8(static_cast<unsigned char>(*text), bytes));
  return out;
}

// The format is the program's own text: on a UTF-8 terminal its code page 437 marks
// are turned into UTF-8 before the arguments (a file name, a flag letter: the user's
// own bytes) are put in as they are.
void vconsole(int fd, const char* format, va_list args) {
  std::string own;
  if (transcodes(fd)) {
    own = utf8_of(format);
    format = own.c_str();
  }
  char small[1024];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && std::size_t(n) < sizeof small) {
    write_all(fd, small, std::size_t(n));
  } else if (n >= 0) {
    std::string large(std::size_t(n) + 1, '\0');  // sized to this one text
    std::vsnprintf(large.data(), large.size(), format, again);
    write_all(fd, large.data(), std::size_t(n));
  }
  va_end(again);
}

}  // namespace

std::size_t cp437_to_utf8(unsigned char c, char out[3]) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  unsigned u = kCp437High[c - 0x80];
  if (u < 0x800) {
    out[0] = char(0xC0 | (u >> 6));
    out[1] = char(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = char(0xE0 | (u >> 12));
  out[1] = char(0x80 | ((u >> 6) & 0x3F));
  out[2] = char(0x80 | (u & 0x3F));
  return 3;
}

void console_clear() {
  if (::isatty(1)) write_all(1, "\033[2J\033[H", 7);
}

void console_text(const char* text) {
  if (transcodes(1)) {
    std::string out = utf8_of(text);
    write_all(1, out.data(), out.size());
  } else {
    write_all(1, text, std::strlen(text));
  }
}

void console_out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vconsole(1, format, args);
  va_end(args);
}

void console_err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vconsole(2, format, args);
  va_end(args);
}

void abnormal_end() {
  static const char kMessage[] = "Abnormal program termination\r\n";
  report_discard();  // the bulletin being made keeps its previous content
  write_all(2, kMessage, sizeof kMessage - 1);
  ::_exit(3);  // no stream or report buffer is flushed
}

void normal_end(int status) { std::exit(status); }
