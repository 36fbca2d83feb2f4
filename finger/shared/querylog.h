// The query log. Every event of a query (the query line, each command started, a
// pipe that could not be made) is one whole line, appended with one write at the
// moment it happens; the file is opened for each line and closed again, so it can be
// moved or emptied at any time, and it must be a regular file (a FIFO or a device
// in its place is refused without waiting). Bytes that came from outside (the query
// name, the host name) are escaped before they are written.
#pragma once

#include <string>
#include <string_view>

// `text` with every byte that could start a line of its own, move the cursor of the
// sysop's terminal or turn the text around written as "\x" and two lower-case hex
// digits: bytes below 0x20 and 0x7F; bytes 0x80-0x9F that are not part of a valid
// UTF-8 sequence (8-bit C1 controls); the UTF-8 forms of U+0080 to U+009F (C1
// controls); and the bidirectional and direction marks U+061C, U+200E, U+200F,
// U+202A-U+202E and U+2066-U+2069 (each byte of their UTF-8 form). Every other valid
// UTF-8 sequence, and every other byte, stands as it is.
std::string escape_for_log(std::string_view text);

// The query line's text, without its line end: the time, the host name (escaped; or
// "-Unknown-" when `host_name` is nullptr), the address text in parentheses and the
// query name (escaped).
std::string query_line(const char* time_text, const char* host_name, const char* address_text,
                       std::string_view query_name);

class query_log {
 public:
  // The log at `path`; nullptr: no log, every write does nothing.
  explicit query_log(const char* path) : path_(path) {}
  query_log(const query_log&) = delete;
  query_log& operator=(const query_log&) = delete;

  bool on() const { return path_ != nullptr; }
  // Appends `line` and a line end. When the log cannot be opened or written,
  // "Warning: Cannot write to log file!" is printed once (again only after a line
  // has been written since), and the query goes on.
  void write_line(std::string_view line);
  // "  Executing: COMMAND."
  void write_executing(const char* command);

 private:
  const char* path_;
  bool failing_ = false;  // the last write failed and was reported
};
