// Console output: to a terminal (raw or as UTF-8), the system log or the journal.
#include "platform/console.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/consoletext.h"
#include "platform/socket.h"

namespace {

enum class sink { raw, utf8, syslog, journal };
sink g_sink[3] = {sink::raw, sink::raw, sink::raw};  // indexed by descriptor 1, 2

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the console is gone: nothing else to do with the text
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

int syslog_level(log_priority p) {
  return p == log_priority::debug ? LOG_DEBUG : p == log_priority::warning ? LOG_WARNING : LOG_ERR;
}

void write_syslog(int fd, std::string_view text) {
  for (const std::string& line : log_lines(text))
    ::syslog(syslog_level(priority_of(fd, line)), "%s", line.c_str());
}

// One journal entry per line, its priority given the way journald reads it from a
// stream: "<N>" before the text.
void write_journal(int fd, std::string_view cp437, std::string_view text) {
  std::string out;
  for (const std::string& line : journal_lines(cp437, text)) {
    out += '<';
    out += static_cast<char>('0' + syslog_level(priority_of(fd, line)));
    out += '>';
    out += line;
    out += '\n';
  }
  write_all(fd, out.data(), out.size());
}

// True when descriptor `fd` is the stream that JOURNAL_STREAM ("device:inode")
// names: the systemd journal, as systemd sets it up for a service's output.
bool is_journal_stream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (!named) return false;
  unsigned long long dev = 0, ino = 0;
  char end = 0;
  if (std::sscanf(named, "%llu:%llu%c", &dev, &ino, &end) != 2) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  return set && std::strcmp(set, "UTF-8") == 0;
}

}  // namespace

void console_setup(const char* syslog_ident) {
  bool utf8 = utf8_locale();
  for (int fd = 1; fd <= 2; ++fd) {
    if (syslog_ident && is_network_socket(fd))
      g_sink[fd] = sink::syslog;
    else if (is_journal_stream(fd))
      g_sink[fd] = sink::journal;
    else if (::isatty(fd) && utf8)
      g_sink[fd] = sink::utf8;
    else
      g_sink[fd] = sink::raw;
  }
  if (syslog_ident && (g_sink[1] == sink::syslog || g_sink[2] == sink::syslog))
    ::openlog(syslog_ident, LOG_PID, LOG_DAEMON);
}

void console_write(int stream, std::string_view cp437, std::string_view text) {
  int fd = stream == 2 ? 2 : 1;
  if (g_sink[fd] == sink::journal) return write_journal(fd, cp437, text);
  std::string all = g_sink[fd] == sink::utf8 ? cp437_to_utf8(cp437) : std::string(cp437);
  all += text;
  if (g_sink[fd] == sink::syslog)
    write_syslog(fd, all);
  else
    write_all(fd, all.data(), all.size());
}

void console_screen(std::string_view text) {
  if (g_sink[1] != sink::syslog && g_sink[1] != sink::journal) console_write(1, text, {});
}

void console_system_error(const char* label) {
  std::string line = label;
  line += ": ";
  line += std::strerror(errno);
  line += '\n';
  console_write(2, line);
}

void print_status(const char* text) { console_write(1, "\033[0;32m\xFE", text); }
