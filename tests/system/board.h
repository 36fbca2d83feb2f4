// The sample board the integration tests serve: a .USR directory with a file per
// kind of reply, and the reply bytes a caller must receive for each query.
#pragma once

#include <string>
#include <vector>

#include "support/account.h"
#include "support/loopback.h"
#include "support/process.h"

// Writes the information files into `dir` (made if missing):
//   System.USR   written on DOS (CR LF): the reply to an empty query
//   john.USR     plain and template lines, and a command line that writes to both
//                its standard output and its standard error
//   unknown.usr  the reply for names without a file of their own
//   meet.USR     a command that waits until `callers` queries run at once
void write_board(const std::string& dir, int callers);

// The command of john.USR's command line, as the query log shows it.
extern const char kJohnCommand[];

// One query and the whole reply it must get from the board, from a caller at
// `address` (the text directive w gives).
struct Exchange {
  const char* name;   // the case's name, for failure messages
  std::string query;  // bytes sent
  std::string reply;  // bytes expected back, and nothing else
  std::string asked;  // the name the query log shows
  bool runs_command;  // the reply runs john.USR's command line
};
std::vector<Exchange> board_exchanges(const std::string& address);

// The whole reply to john.
std::string john_reply(const std::string& asked, const std::string& address);

// The reply every one of the concurrent callers of meet.USR gets.
std::string meet_reply(int callers);

// True when `line` is a query line of the log: the 24-character local time, the
// host name, the address in parentheses and the name asked for.
bool is_query_line(const std::string& line, const std::string& host, const std::string& address,
                   const std::string& asked);

// The value of the first `key`= line of contrib/`unit` (a systemd unit as
// shipped), or "" when it has none.
std::string shipped_unit_value(const std::string& unit, const std::string& key);

// A unit's capability list (AmbientCapabilities=, CapabilityBoundingSet=) as
// setpriv writes a capability set: "CAP_NET_BIND_SERVICE" becomes
// "+net_bind_service"; "" for none.
std::string setpriv_caps(const std::string& unit_value);

// The words of `text`, split at blanks.
std::vector<std::string> words_of(const std::string& text);

// `words` with the shipped paths of the servers, the .USR directory and the
// query log put in place of `server`, `usr_dir` and `log`.
std::vector<std::string> with_test_paths(std::vector<std::string> words, const std::string& server,
                                         const std::string& usr_dir, const std::string& log);

// A copy of the built `program` in `dir`, readable and runnable by every account, for
// a server that runs unprivileged: the build tree may lie under a directory that
// only its owner can enter (a fresh clone in a private temporary directory, say).
std::string runnable_by_anyone(const std::string& program, const std::string& dir);

// Sends `query` to the loopback port of `family` and returns the whole reply.
std::string finger(Family family, int port, const std::string& query);

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
