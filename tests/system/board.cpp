/*
 * Writes a small set of finger files for a server under test and supplies the queries to send with
 * the replies expected back. The reply builders repeat the text of the files with the placeholders
 * filled in, so a file and its expected reply must be changed together. Further helpers check
 * query log lines and turn values from the shipped unit files into commands a test can run with
 * its own paths.
 */
#include "board.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/fingerclient.h"
#include "support/texts.h"

namespace {

// A file that could not be opened leaves the stream failed, so the check after the write reports
// that as well.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// The doubled backslash leaves \n for the shell's printf to interpret. Of the two lines,
// john_reply expects only the one sent to standard output.
const char kJohnCommand[] = "printf 'from the shell\\n'; echo 'to standard error' >&2";

// `callers` is the number of marks each meet command waits for. The wait is at most 600 sleeps of
// 0.05 s, about 30 seconds; after that the command prints the count it has, which then differs
// from meet_reply.
void write_board(const std::string& dir, int callers) {
  std::filesystem::create_directories(dir);
  put(dir + "/System.USR", "OrvexBBS finger service\r\nTry: finger john@this.board\r\n");
  put(dir + "/john.USR",
      "John Smith, co-sysop of the board.\n"
      "You asked for $I.\n"
      "~X" +
          std::string(kJohnCommand) +
          "\n"
          "You are at $w.\n"
          "Bye.\n");
  put(dir + "/unknown.usr", "Nobody called $I here.\n");
  // Each caller's command marks its arrival, then waits (a bounded while) until
  // all have arrived: only servers that run side by side all see every mark.
  put(dir + "/meet.USR",
      "~X: > arrived.$$; n=0; "
      "while [ $(ls arrived.* | wc -l) -lt " +
          std::to_string(callers) +
          " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; "
          "echo \"$(ls arrived.* | wc -l) callers met\"\n");
}

std::string john_reply(const std::string& asked, const std::string& address) {
  return "John Smith, co-sysop of the board.\n"
         "You asked for " +
         asked +
         ".\n"
         "from the shell\n"
         "You are at " +
         address +
         ".\n"
         "Bye.\n";
}

std::string meet_reply(int callers) { return std::to_string(callers) + " callers met\n"; }

// The Empty row expects plain line feeds although System.USR is written with CR LF. PathInName
// expects the text for unknown names, so "../john" must not lead to john.USR.
std::vector<Exchange> board_exchanges(const std::string& address) {
  return {
      {"Named", "john\r\n", john_reply("john", address), "john", true},
      {"VerboseToken", "/W john\r\n", john_reply("john", address), "john", true},
      {"OtherCase", "JOHN\r\n", john_reply("JOHN", address), "JOHN", true},
      {"Empty", "\r\n", "OrvexBBS finger service\nTry: finger john@this.board\n", "System", false},
      {"NoFile", "ghost\r\n", "Nobody called ghost here.\n", "ghost", false},
      {"PathInName", "../john\r\n", "Nobody called ../john here.\n", "../john", false},
      {"Quit", "Quit\r\n", "Nobody called Quit here.\n", "Quit", false},
  };
}

bool is_query_line(const std::string& line, const std::string& host, const std::string& address,
                   const std::string& asked) {
  // Compiled once, on the first call, and reused.
  static const std::regex time(kCtimeRe);
  const std::string rest = " " + host + " (" + address + ") " + asked;
  // A ctime text such as "Mon Jan  1 00:00:00 2024" is 24 characters. The length is compared
  // first, so a shorter line is refused before substr(24) could throw.
  return line.size() == 24 + rest.size() && std::regex_match(line.substr(0, 24), time) &&
         line.substr(24) == rest;
}

// Returns the value of the first line that starts with `key=`, whatever section it is in. A
// missing file, a missing key and an empty value all give "".
std::string shipped_unit_value(const std::string& unit, const std::string& key) {
  std::ifstream in(SOURCE_DIR "/contrib/" + unit);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// Turns a list such as "CAP_SETUID CAP_NET_BIND_SERVICE" into "+setuid,+net_bind_service"; an
// empty value gives an empty string.
std::string setpriv_caps(const std::string& unit_value) {
  std::string out;
  for (std::string cap : words_of(unit_value)) {
    // tolower is defined only for unsigned char values and EOF, hence the cast from a possibly
    // negative char.
    for (char& c : cap) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (cap.rfind("cap_", 0) == 0) cap.erase(0, 4);
    out += (out.empty() ? "+" : ",+") + cap;
  }
  return out;
}

// Splits on runs of white space only; quotes have no special meaning, so a quoted argument with a
// space becomes two words.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> with_test_paths(std::vector<std::string> words, const std::string& server,
                                         const std::string& usr_dir, const std::string& log) {
  // Any word beginning with the sbin directory becomes `server`, whatever program it names; the
  // other two must match whole, so "/var/lib/tapperd/x" stays as it is.
  for (auto& w : words) {
    if (w.rfind("/usr/local/sbin/", 0) == 0) w = server;
    if (w == "/var/lib/tapperd") w = usr_dir;
    if (w == "/var/log/tapperd/queries.log") w = log;
  }
  return words;
}

std::string finger(Family family, int port, const std::string& query) {
  QueryOptions o;
  o.family = family;
  return finger_query(port, query, o);
}

// "a\nb" and "a\nb\n" both give two lines, and empty text gives none. A carriage return before the
// line feed stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Another user can run the copy only if `dir` and the directories above it let that user through.
std::string runnable_by_anyone(const std::string& program, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(dir) / fs::path(program).filename();
  // A file of that name already in `dir` is kept, not refreshed, so repeated calls share the first
  // copy.
  fs::copy_file(program, copy, fs::copy_options::skip_existing);
  // The mode becomes 0755 whatever the source file had.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}
