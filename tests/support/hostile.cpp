// The hostile-caller tests' data (support/hostile.h).
#include "support/hostile.h"

#include <cstdint>
#include <regex>
#include <sstream>

#include "support/texts.h"

void write_info_files(const TempDir& dir) {
  dir.write("bob.USR", kBobReply);
  dir.write("System.USR", kSystemReply);
  dir.write("unknown.usr", kUnknownReply);
  // The count is written out in decimal, 8 << 20 being 8388608.
  dir.write("big.USR", "~Xhead -c " + std::to_string(kBigReplyBytes) + " /dev/zero\n");
}

LoggingTapperd::LoggingTapperd(const TempDir& dir)
    : server_(TAPPERD_BIN, {"-l", dir.path("query.log")}, dir.path()) {
  // The files are in place before the server starts and can take its first query.
  write_info_files(dir);
  started_ = server_.start();
}

std::string garbage_without_line_end(std::size_t n) {
  std::string s(n, '\0');
  // A fixed seed gives the same bytes on every run. It must not be zero, since the shifts and xors
  // below would then yield zero forever.
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
    // Replaced rather than dropped, so the length stays `n`.
    if (c == '\n') c = 'n';
  }
  return s;
}

std::string forged_log_line(const std::string& log) {
  static const std::regex query_line(
      std::string(kCtimeRe) + R"( [^\x00-\x1f\x7f ]+ \((127\.0\.0\.1|::1)\) [^\x00-\x1f\x7f]*)");
  static const std::regex executing("  Executing: .*\\.");
  std::istringstream in(log);
  std::string line;
  // The whole line must match, not a part of it. An empty line gets a text of its own because ""
  // means that nothing was found.
  while (std::getline(in, line))
    if (!std::regex_match(line, query_line) && !std::regex_match(line, executing))
      return line.empty() ? "<empty line>" : line;
  return "";
}
