// The query log and the escaping of untrusted bytes written to it.
#include "querylog.h"

// Forms a query's log line in two steps: begin_query_line keeps the time and caller, and
// write_query_line later joins the escaped name to them. With no file open the writes do nothing.
std::string escape_for_log(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up pass unchanged; as negative chars they would test below 0x20.
  // A line feed, 0x0A, becomes \x0a.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool query_log::open(const char* path) {
  close();
  file_ = std::fopen(path, "a");
  return file_ != nullptr;
}

void query_log::close() {
  if (file_) std::fclose(file_);
  // Reset so that a second close(), as from the destructor, does nothing.
  file_ = nullptr;
}

void query_log::begin_query_line(const char* time_text, const char* host_name,
                                 const char* address_text) {
  // The widest start: the time, a host name of NI_MAXHOST escaped four to a byte.
  char start[4200];
  if (host_name)
    std::snprintf(start, sizeof start, "%s %s (%s) ", time_text,
                  escape_for_log(host_name).c_str(), address_text);
  else
    std::snprintf(start, sizeof start, "%s -Unknown- (%s) ", time_text, address_text);
  line_start_ = start;
}

void query_log::write_query_line(std::string_view query_name) {
  if (!file_) return;
  std::string line = line_start_ + escape_for_log(query_name);
  std::fprintf(file_, "%s\n", line.c_str());
}

void query_log::write_executing(const char* command) {
  if (!file_) return;
  std::fprintf(file_, "  Executing: %s.\n", command);
  // Also pushes out the query line, which write_query_line leaves in the stream's buffer.
  std::fflush(file_);
}

void query_log::write_text(const char* text) {
  if (file_) std::fputs(text, file_);
}
