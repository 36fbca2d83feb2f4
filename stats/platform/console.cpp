// Console output. Whether a stream is a terminal, and whether the locale's character
// set is UTF-8, is decided here once per stream.
#include "platform/console.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "platform/reportfile.h"

namespace {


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

// True when `fd` is the stream JOURNAL_STREAM ("device:inode") names: the systemd
// journal, which takes UTF-8 text (a run from a systemd timer, say).
bool is_journal_stream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (!named) return false;
  unsigned long long dev = 0, ino = 0;
  char end = 0;
  if (std::sscanf(named, "%llu:%llu%c", &dev, &ino, &end) != 2) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool transcodes(int fd) {
  static int answer[3] = {-1, -1, -1};  // per descriptor 0..2: unknown, no, yes
  if (fd < 0 || fd > 2) return false;
  if (answer[fd] < 0) answer[fd] = ((::isatty(fd) && locale_is_utf8()) || is_journal_stream(fd)) ? 1 : 0;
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
  ::_exit(kExitAbnormal);  // no stream or report buffer is flushed
}

void normal_end(int status) { std::exit(status); }
