// Console output: to a terminal (in its character set), a file or pipe (raw), the
// system log or the journal; and the colours of a terminal put back at the end.
#include "platform/console/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/consoletext.h"
#include "platform/sockets/socket.h"

namespace {

enum class sink {
  raw,       // a file or a pipe: the bytes as they are
  terminal,  // code page 437 marks in the terminal's set (g_forms)
  syslog,    // tapperdi's streams on the caller's connection
  journal,   // the systemd journal
};
sink g_sink[3] = {sink::raw, sink::raw, sink::raw};  // indexed by descriptor 1, 2

// The forms of code page 437 bytes 0x80-0xFF on the terminals.
struct forms {
  char bytes[128][8];
  unsigned char len[128];
};
forms g_forms;

// The terminals written with colours since the start (descriptors 1, 2), which the
// end of the run puts back to the default colours; read by the signal handler.
volatile sig_atomic_t g_coloured[3] = {0, 0, 0};
bool g_one_terminal = false;  // descriptors 1 and 2 are the same terminal
const char kColoursReset[] = "\033[0m";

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

// The character set of a terminal, as the environment's locale names it for
// LC_CTYPE (which stays set). A locale that names none (C, POSIX, or a name without
// a set that is not installed here) counts as UTF-8, which every terminal of today
// shows; a name with a set that is not installed gives that set.
std::string terminal_charset() {
  const char* name = std::setlocale(LC_CTYPE, "");
  if (name) {
    if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "UTF-8";
    const char* set = nl_langinfo(CODESET);
    return set && *set ? set : "UTF-8";
  }
  const char* named = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    named = std::getenv(var);
    if (named && *named) break;
  }
  const char* dot = named ? std::strchr(named, '.') : nullptr;
  if (!dot || !dot[1] || dot[1] == '@') return "UTF-8";
  return std::string(dot + 1, std::strcspn(dot + 1, "@"));
}

// Fills g_forms for a terminal of character set `set`: UTF-8, or what the C
// library's conversion (iconv) gives in that set, or the ASCII stand-in where the
// set lacks the character.
void fill_forms(const std::string& set) {
  bool utf8 = strcasecmp(set.c_str(), "UTF-8") == 0 || strcasecmp(set.c_str(), "UTF8") == 0;
  iconv_t cd = utf8 ? iconv_t(-1) : ::iconv_open(set.c_str(), "UTF-8");
  for (int c = 0x80; c <= 0xFF; ++c) {
    std::string in = cp437_to_utf8(std::string(1, static_cast<char>(c)));
    char* out = g_forms.bytes[c - 0x80];
    std::size_t out_left = sizeof g_forms.bytes[0];
    bool done = false;
    if (utf8) {
      std::memcpy(out, in.data(), in.size());
      out_left -= in.size();
      done = true;
    } else if (cd != iconv_t(-1)) {
      char* p = in.data();
      std::size_t in_left = in.size();
      done = ::iconv(cd, &p, &in_left, &out, &out_left) != std::size_t(-1) &&
             ::iconv(cd, nullptr, nullptr, &out, &out_left) != std::size_t(-1);
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for the next
    }
    if (done) {
      g_forms.len[c - 0x80] = static_cast<unsigned char>(sizeof g_forms.bytes[0] - out_left);
    } else {
      g_forms.bytes[c - 0x80][0] = cp437_to_ascii(static_cast<unsigned char>(c));
      g_forms.len[c - 0x80] = 1;
    }
  }
  if (cd != iconv_t(-1)) ::iconv_close(cd);
}

std::string in_terminal_set(std::string_view cp437) {
  std::string out;
  for (char ch : cp437) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else
      out.append(g_forms.bytes[c - 0x80], g_forms.len[c - 0x80]);
  }
  return out;
}

// Puts the colours of each terminal written in colour back to the default, once
// for each terminal. Only write(): also called from a signal handler.
void reset_colours() {
  if (g_one_terminal && g_coloured[1]) g_coloured[2] = 0;  // the same terminal: once, through 1
  for (int fd = 1; fd <= 2; ++fd) {
    if (!g_coloured[fd]) continue;
    write_all(fd, kColoursReset, sizeof kColoursReset - 1);
    g_coloured[fd] = 0;
  }
}

// A stop signal ends the run as it would have, with the colours put back first.
void on_stop_signal(int sig) {
  int saved = errno;
  reset_colours();
  errno = saved;
  ::raise(sig);  // the handler was reset: this ends the process once we return
}

// On a terminal the end of the run puts the colours back: the normal end and every
// error (exit), and a stop signal that arrives while the signals are not taken for
// another purpose (tapperd takes SIGTERM and SIGINT to end through exit). Signals
// the program was started with ignored stay ignored.
void reset_colours_at_end() {
  std::atexit(reset_colours);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESETHAND;
    sigfillset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

void console_setup(const char* syslog_ident) {
  std::string set = terminal_charset();
  bool terminal = false;
  for (int fd = 1; fd <= 2; ++fd) {
    if (syslog_ident && is_network_socket(fd))
      g_sink[fd] = sink::syslog;
    else if (is_journal_stream(fd))
      g_sink[fd] = sink::journal;
    else if (::isatty(fd))
      g_sink[fd] = sink::terminal;
    else
      g_sink[fd] = sink::raw;
    terminal = terminal || g_sink[fd] == sink::terminal;
  }
  if (terminal) {
    fill_forms(set);
    g_one_terminal =
        g_sink[1] == sink::terminal && g_sink[2] == sink::terminal && same_terminal(1, 2);
    reset_colours_at_end();
  }
  if (syslog_ident && (g_sink[1] == sink::syslog || g_sink[2] == sink::syslog))
    ::openlog(syslog_ident, LOG_PID, LOG_DAEMON);
}

void console_write(int stream, std::string_view cp437, std::string_view text) {
  int fd = stream == 2 ? 2 : 1;
  if (g_sink[fd] == sink::journal) return write_journal(fd, cp437, text);
  std::string all = g_sink[fd] == sink::terminal ? in_terminal_set(cp437) : std::string(cp437);
  all += text;
  if (g_sink[fd] == sink::syslog) return write_syslog(fd, all);
  if (g_sink[fd] == sink::terminal && all.find('\033') != std::string::npos) g_coloured[fd] = 1;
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

void hint_if_not_a_connection(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return;
  console_write(2,
                "tapperdi is started by inetd or systemd for each connection; see tapperdi(8).\n");
}

void hint_if_port_needs_right(int err, unsigned port) {
  if ((err != EACCES && err != EPERM) || port >= 1024) return;
  console_write(
      2, "Port " + std::to_string(port) +
             " is below 1024: binding it needs root or CAP_NET_BIND_SERVICE; see tapperd(8).\n");
}
