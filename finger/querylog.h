// The query log: opened for appending at the start of each connection and closed
// after the reply, so it can be moved or emptied between queries. Bytes that came
// from outside (the query name, the host name) are escaped before they are written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// `text` with every byte below 0x20 and 0x7F written as "\x" and two lower-case hex
// digits, so no caller can start a line of its own in the log.
std::string escape_for_log(std::string_view text);

class query_log {
 public:
  query_log() = default;
  query_log(const query_log&) = delete;
  query_log& operator=(const query_log&) = delete;
  ~query_log() { close(); }

  // Opens `path` for appending; false when it cannot be opened.
  bool open(const char* path);
  void close();

  // Forms the start of the query line: time, host name (or "-Unknown-" when
  // `host_name` is nullptr) and address text in parentheses.
  void begin_query_line(const char* time_text, const char* host_name, const char* address_text);
  // Appends the query name to that start and writes the line.
  void write_query_line(std::string_view query_name);
  // "  Executing: %s.\n", flushed before the command starts.
  void write_executing(const char* command);
  void write_text(const char* text);

 private:
  std::FILE* file_ = nullptr;
  std::string line_start_;
};
