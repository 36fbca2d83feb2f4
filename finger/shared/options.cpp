// The option scan of both builds over the build's option table, and the usage screen.
#include "shared/options.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/files/logfile.h"
#include "shared/build.h"
#include "shared/exit_status.h"

namespace {

// printf into a string, for messages that carry an argument of any length.
std::string format(const char* fmt, ...) {
  va_list a, b;
  va_start(a, fmt);
  // Measuring the text uses up `a`, so the second pass, which writes it, needs its own copy taken
  // beforehand.
  va_copy(b, a);
  int n = std::vsnprintf(nullptr, 0, fmt, a);
  va_end(a);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size passed counts the terminating NUL, which lands on the string's own terminator; when
  // measuring gives 0 or an error, the result stays empty.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, b);
  va_end(b);
  return out;
}

const option_row* find_option(const BuildInfo& build, const char* arg) {
  for (std::size_t i = 0; i < build.option_count; ++i)
    if (std::strcmp(build.options[i].name, arg) == 0) return &build.options[i];
  return nullptr;
}

// The decimal number `text` begins with, 0 when it begins with no digit.
int32_t leading_number(const char* text) {
  // Wider than the result, so the step past INT32_MAX can be seen before it is narrowed:
  // "2147483648" gives 2147483647, "12ab" gives 12, "-5" gives 0.
  int64_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    n = n * 10 + (*text - '0');
    if (n > INT32_MAX) return INT32_MAX;  // no descriptor has such a number
  }
  return static_cast<int32_t>(n);
}

// Leaves `serve` false and the options at their defaults, so what was scanned before the stop is
// dropped.
option_scan stop(int status) {
  option_scan r;
  r.status = status;
  return r;
}

}  // namespace

int show_usage(const BuildInfo& build) {
  console_screen(build.usage);
  return kExitUsage;
}

option_scan scan_options(int argc, char* const* argv, const BuildInfo& build) {
  option_scan scan;
  server_options& o = scan.options;
  for (int i = 1; i < argc; ++i) {
    const option_row* row = find_option(build, argv[i]);
    if (!row) {
      console_write(2, format("\033[1;31mUnknown option %s\n\033[0;37m", argv[i]));
      return stop(show_usage(build));
    }
    const char* value = nullptr;
    // A row's `missing_value` both marks an option that takes a value and is the error text when
    // none follows. The next argument is taken whatever it looks like, even if it is spelled as an
    // option.
    if (row->missing_value) {
      if (i + 1 >= argc) {
        console_write(2, row->missing_value);
        return stop(show_usage(build));
      }
      value = argv[++i];
    }
    // The cases that read `value` rely on their table row having `missing_value` set; otherwise it
    // is null here.
    switch (row->kind) {
      case option_kind::help:
        return stop(show_usage(build));
      case option_kind::service:
        o.service = value;
        // Only the first character picks the wording: "79" is reported as a port, "finger" as a
        // service. The text itself is kept unchanged.
        print_status(format(value[0] >= '0' && value[0] <= '9' ? "\033[0;37m Using port %s\n"
                                                               : "\033[0;37m Using %s service\n",
                            value)
                         .c_str());
        break;
      case option_kind::protocol:
        if (std::strcmp(value, "tcp") != 0 && std::strcmp(value, "udp") != 0) {
          console_write(2, "\033[1;31mError: Invalid protocol!  Must be tcp or udp!\n");
          return stop(show_usage(build));
        }
        o.protocol = value;
        print_status(format("\033[0;37m Using %s protocol\n", value).c_str());
        break;
      case option_kind::log_file: {
        // Opened as each query line will be: never waiting, a regular file only.
        if (!log_file_usable(value)) {
          // Unlike the other errors, this one ends without the usage screen, though with the same
          // status.
          console_write(2, format("\033[1;31mError: Cannot open logfile %s!\n", value));
          return stop(kExitUsage);
        }
        o.log_file = value;
        o.logging = true;
        print_status(format("\033[0;37m Logging queries to file [%s]\n", value).c_str());
        break;
      }
      case option_kind::beep:
        o.beep = true;
        print_status("\033[0;37m Beep enabled on finger request.\n");
        break;
      case option_kind::socket_number:
        o.inetd_socket = leading_number(value);
        break;
      case option_kind::usr_path:
        o.usr_path = value;
        print_status(format("\033[0;37m .USR path is [%s]\n", value).c_str());
        break;
    }
  }
  // Reached only when no argument stopped the scan, so also with no arguments at all; of a
  // repeated option, the last value stands.
  scan.serve = true;
  return scan;
}
