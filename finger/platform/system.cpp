// Console output (terminal, raw or system log), the beep, the clock since boot and
// the information file lookup ignoring case.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Text given to console_write leaves on descriptor 1 or 2 by one of three routes: unchanged bytes,
// code page 437 turned into UTF-8, or system log entries. console_setup picks the route of each
// descriptor and keeps it in g_sink, which the writers read; until it has run, both are raw. The
// remaining functions are small system helpers: console tones, the time since boot, a file lookup
// that ignores letter case, and the socket test that console_setup relies on.
enum class sink { raw, utf8, syslog };
sink g_sink[3] = {sink::raw, sink::raw, sink::raw};  // indexed by descriptor 1, 2

// Code page 437, bytes 0x80-0xFF, as Unicode code points.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void write_all(int fd, const char* p, std::size_t n) {
  // A write may take only part of the text, so the loop goes on from the first byte not taken; an
  // interrupted write is simply tried again.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the console is gone: nothing else to do with the text
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void write_utf8(int fd, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Byte 0x82 gives entry 2, U+00E9, which is below 0x800 and becomes the two bytes C3 A9. Byte
    // 0xC4 gives U+2500 and becomes the three bytes E2 94 80. A 16-bit code point never needs a
    // fourth byte.
    uint16_t u = kCp437High[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  write_all(fd, out.data(), out.size());
}

// One log entry per line; ANSI sequences, the status mark and blanks at either end
// of the line removed; lines left empty are not logged.
void write_syslog(int fd, std::string_view text) {
  std::string line;
  auto flush = [&] {
    std::size_t a = line.find_first_not_of(" \t\r");
    std::size_t b = line.find_last_not_of(" \t\r");
    // A line of blanks alone gives npos and is dropped; otherwise both ends were found and b - a +
    // 1 is the length between them.
    if (a != std::string::npos)
      ::syslog(fd == 2 ? LOG_ERR : LOG_INFO, "%s", line.substr(a, b - a + 1).c_str());
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      if (i + 1 < text.size() && text[i + 1] == '[') {
        // Skips to the sequence's final byte, such as the 'm' of ESC [1;31m; the for loop's own
        // step then passes it. A sequence cut off by the end of the text is dropped.
        i += 2;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (c == '\n') {
      flush();
    } else if (c != 0xFE) {
      line += static_cast<char>(c);
    }
  }
  // Text without a closing line feed is logged too. No partial line is kept between calls, so a
  // line written in two calls becomes two entries.
  flush();
}

bool utf8_locale() {
  // A program starts in the "C" locale, so the user's own must be taken up before its character
  // set is asked for.
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  return set && std::strcmp(set, "UTF-8") == 0;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  // Equal only when both ended together: "ab" against "abc" stops at the first one's end and gives
  // false.
  return *a == *b;
}

// The request carries the length in its upper 16 bits and the timer's divisor in the lower ones:
// 1600 Hz gives 745. It returns while the tone still sounds, so the sleep keeps the next tone from
// cutting it short. `ms` must stay below 1000 to fit tv_nsec.
void tone(int hz, int ms) {
  ::ioctl(1, KDMKTONE, (ms << 16) | (1193180 / hz));
  struct timespec t = {0, ms * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool is_network_socket(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) return false;
  return ss.ss_family == AF_INET || ss.ss_family == AF_INET6;
}

void console_setup(const char* syslog_ident) {
  bool utf8 = utf8_locale();
  for (int fd = 1; fd <= 2; ++fd) {
    if (syslog_ident && is_network_socket(fd))
      g_sink[fd] = sink::syslog;
    else if (::isatty(fd) && utf8)
      g_sink[fd] = sink::utf8;
    else
      g_sink[fd] = sink::raw;
  }
  // openlog keeps the pointer rather than a copy, so the identifier must outlive all logging.
  if (syslog_ident && (g_sink[1] == sink::syslog || g_sink[2] == sink::syslog))
    ::openlog(syslog_ident, LOG_PID, LOG_DAEMON);
}

void console_write(int stream, std::string_view text) {
  int fd = stream == 2 ? 2 : 1;
  switch (g_sink[fd]) {
    case sink::raw: write_all(fd, text.data(), text.size()); break;
    case sink::utf8: write_utf8(fd, text); break;
    case sink::syslog: write_syslog(fd, text); break;
  }
}

void console_screen(std::string_view text) {
  if (g_sink[1] != sink::syslog) console_write(1, text);
}

// The message comes from errno as it stands on entry, and the write may change it; a caller that
// needs the value afterwards saves it first, as serve_query does.
void console_system_error(const char* label) {
  std::string line = label;
  line += ": ";
  line += std::strerror(errno);
  line += '\n';
  console_write(2, line);
}

void beep_three_tones() {
  char type = 0;
  // The keyboard type is asked for only to learn whether descriptor 1 is a Linux console that can
  // play tones; another terminal gets the bell character, anything else nothing.
  if (::ioctl(1, KDGKBTYPE, &type) == 0) {
    tone(1600, 50);
    tone(800, 25);
    tone(1600, 25);
  } else if (::isatty(1)) {
    write_all(1, "\a", 1);
  }
}

uint32_t milliseconds_since_boot() {
  struct timespec t;
  if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0;
  uint64_t ms = static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps after about 49.7 days, as the count always has
}

std::FILE* open_ignoring_case(const char* name) {
  std::FILE* f = std::fopen(name, "r");
  // Only a missing file starts the search; any other failure, such as a denied permission, is
  // returned at once.
  if (f || errno != ENOENT) return f;
  DIR* d = ::opendir(".");
  if (!d) return nullptr;
  std::string found;
  // Entries are bare names of the current directory, so a `name` containing a slash matches none.
  // Among several matches the first one read wins.
  while (struct dirent* e = ::readdir(d)) {
    if (same_ignoring_case(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found.empty() ? nullptr : std::fopen(found.c_str(), "r");
}

bool change_directory(const char* path) { return ::chdir(path) == 0; }

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }
