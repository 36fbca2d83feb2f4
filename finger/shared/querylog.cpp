// The query log and the escaping of outside bytes written to it.
#include "shared/querylog.h"

#include <cstdio>

#include "platform/console/console.h"
#include "platform/console/utf8.h"
#include "platform/files/logfile.h"

namespace {

const char kHex[] = "0123456789abcdef";

void escape_bytes(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// The code point of a valid sequence of length 2 or 3.
unsigned code_point(std::string_view s, std::size_t n) {
  unsigned char c0 = static_cast<unsigned char>(s[0]), c1 = static_cast<unsigned char>(s[1]);
  if (n == 2) return (c0 & 0x1Fu) << 6 | (c1 & 0x3Fu);
  return (c0 & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (static_cast<unsigned char>(s[2]) & 0x3Fu);
}

// C1 controls and the marks that reorder or redirect text on a terminal.
bool is_control_character(unsigned u) {
  return (u >= 0x80 && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F ||
         (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    std::size_t n = 1;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      escape_bytes(out, text.substr(0, 1));
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((n = utf8_sequence(text)) == 0) {
      n = 1;
      out += static_cast<char>(c);  // a stray high byte that controls nothing
    } else if (n <= 3 && is_control_character(code_point(text, n))) {
      escape_bytes(out, text.substr(0, n));
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string query_line(const char* time_text, const char* host_name, const char* address_text,
                       std::string_view query_name) {
  std::string line = time_text;
  line += ' ';
  line += host_name ? escape_for_log(host_name) : std::string("-Unknown-");
  line += " (";
  line += address_text;
  line += ") ";
  line += escape_for_log(query_name);
  return line;
}

void query_log::write_line(std::string_view line) {
  if (!path_) return;
  std::string whole(line);
  whole += '\n';
  if (append_line(path_, whole.data(), whole.size())) {
    failing_ = false;
  } else if (!failing_) {
    failing_ = true;
    console_write(2, "Warning: Cannot write to log file!\n");
  }
}

void query_log::write_executing(const char* command) {
  std::string line = "  Executing: ";
  line += command;
  line += '.';
  write_line(line);
}
