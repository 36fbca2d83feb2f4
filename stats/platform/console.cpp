// Console output. Whether a stream is a terminal, and in which character set, is
// decided here once per stream.
#include "platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codes/cp437.h"
#include "exit_status.h"
#include "platform/reportfile.h"

namespace {

// The form the program's own code page 437 marks take on a stream.
enum class Form {
  raw,      // the bytes as they are: a file, a pipe
  utf8,     // UTF-8: a UTF-8 terminal, the systemd journal
  charset,  // a terminal of another character set: the forms of charset_forms()
};

bool is_utf8_name(const char* set) {
  return strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "UTF8") == 0;
}

// The character set of a terminal, as the environment's locale names it for
// LC_CTYPE. A locale that names none (C, POSIX, or a name without a set that is
// not installed here) counts as UTF-8, which every terminal of today shows; a name
// with a set that is not installed (de_DE.ISO-8859-1 on a system without it) gives
// that set. The locale is asked without being kept: the rest of the program runs in
// the "C" locale, so number formats never change.
std::string terminal_charset() {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous ? previous : "C";
  std::string set = "UTF-8";
  if (const char* name = std::setlocale(LC_CTYPE, "")) {
    if (std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0) {
      const char* codeset = ::nl_langinfo(CODESET);
      if (codeset && *codeset) set = codeset;
    }
  } else {
    const char* named = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      named = std::getenv(var);
      if (named && *named) break;
    }
    const char* dot = named ? std::strchr(named, '.') : nullptr;
    if (dot && dot[1] && dot[1] != '@') set = std::string(dot + 1, std::strcspn(dot + 1, "@"));
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return set;
}

// The forms of code page 437 bytes 0x80-0xFF on a terminal whose set is not UTF-8:
// what the C library's conversion (iconv) makes of each character in that set, or
// its plain ASCII stand-in where the set lacks it.
struct CharsetForms {
  char bytes[128][8];
  unsigned char len[128];
};

const CharsetForms& charset_forms() {
  static const CharsetForms forms = [] {
    CharsetForms f;
    std::string set = terminal_charset();
    iconv_t cd = ::iconv_open(set.c_str(), "UTF-8");
    for (int c = 0x80; c <= 0xFF; ++c) {
      char utf8[3];
      std::size_t in_left = cp437_to_utf8(static_cast<unsigned char>(c), utf8);
      char* in = utf8;
      char* out = f.bytes[c - 0x80];
      std::size_t out_left = sizeof f.bytes[0];
      bool converted = cd != iconv_t(-1) &&
                       ::iconv(cd, &in, &in_left, &out, &out_left) != std::size_t(-1) &&
                       ::iconv(cd, nullptr, nullptr, &out, &out_left) != std::size_t(-1);
      if (cd != iconv_t(-1)) ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state
      if (converted) {
        f.len[c - 0x80] = static_cast<unsigned char>(sizeof f.bytes[0] - out_left);
      } else {
        f.bytes[c - 0x80][0] = cp437_to_ascii(static_cast<unsigned char>(c));
        f.len[c - 0x80] = 1;
      }
    }
    if (cd != iconv_t(-1)) ::iconv_close(cd);
    return f;
  }();
  return forms;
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

Form form_of(int fd) {
  static int answer[3] = {-1, -1, -1};  // per descriptor 0..2; -1 until asked
  if (fd < 0 || fd > 2) return Form::raw;
  if (answer[fd] < 0) {
    Form f = Form::raw;
    if (is_journal_stream(fd))
      f = Form::utf8;
    else if (::isatty(fd))
      f = is_utf8_name(terminal_charset().c_str()) ? Form::utf8 : Form::charset;
    answer[fd] = static_cast<int>(f);
  }
  return static_cast<Form>(answer[fd]);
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

// The program's own `text` in the form stream `fd` takes.
std::string own_text(int fd, const char* text) {
  Form form = form_of(fd);
  if (form == Form::raw) return text;
  std::string out;
  for (; *text; ++text) {
    auto c = static_cast<unsigned char>(*text);
    if (c < 0x80) {
      out += *text;
    } else if (form == Form::utf8) {
      char bytes[3];
      out.append(bytes, cp437_to_utf8(c, bytes));
    } else {
      const CharsetForms& f = charset_forms();
      out.append(f.bytes[c - 0x80], f.len[c - 0x80]);
    }
  }
  return out;
}

// Standard error's text while it is held (console_hold_err).
bool err_held = false;
std::string held_err;

void write_or_hold(int fd, const char* data, std::size_t len) {
  if (fd == 2 && err_held)
    held_err.append(data, len);
  else
    write_all(fd, data, len);
}

// The format is the program's own text: its code page 437 marks take the stream's
// form before the arguments (a file name, a flag letter: the user's own bytes) are
// put in as they are.
void vconsole(int fd, const char* format, va_list args) {
  std::string own = own_text(fd, format);
  char small[1024];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, own.c_str(), args);
  if (n >= 0 && std::size_t(n) < sizeof small) {
    write_or_hold(fd, small, std::size_t(n));
  } else if (n >= 0) {
    std::string large(std::size_t(n) + 1, '\0');  // sized to this one text
    std::vsnprintf(large.data(), large.size(), own.c_str(), again);
    write_or_hold(fd, large.data(), std::size_t(n));
  }
  va_end(again);
}

}  // namespace

void console_hold_err() { err_held = true; }

void console_release_err() {
  err_held = false;
  write_all(2, held_err.data(), held_err.size());
  held_err.clear();
}

void console_clear() {
  if (::isatty(1)) write_all(1, "\033[2J\033[H", 7);
}

void console_text(const char* text) {
  std::string out = own_text(1, text);
  write_all(1, out.data(), out.size());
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
  console_release_err();
  write_all(2, kMessage, sizeof kMessage - 1);
  ::_exit(kExitAbnormal);  // no stream or report buffer is flushed
}

void normal_end(int status) {
  console_release_err();
  std::exit(status);
}
