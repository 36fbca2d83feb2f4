// What each of the two programs supplies to the shared tree: its name, banner, usage
// screen and option table (read by main.cpp and the option scan) and its serving
// phase (called by main.cpp once the options are scanned). tapperd defines these in
// tapperd/listener.cpp, tapperdi in tapperdi/inetd.cpp. What the serving phases
// share is in shared/: each names its caller itself (a peer_info, query.h), takes
// the query by the one arrival rule (query_arrival) and answers it through the one
// reply maker (reply.h): tapperd many callers at once in its waiting room
// (tapperd/waitingroom.h), tapperdi its one caller with serve_query
// (tapperdi/answer.h).
#pragma once

#include <cstddef>

struct server_options;

// One row of a build's option table: the name compared whole and with case.
enum class option_kind { help, service, protocol, log_file, beep, socket_number, usr_path };
struct option_row {
  const char* name;  // "-s", "-l", ...
  option_kind kind;
  const char* missing_value;  // message when the option is the last argument; nullptr: takes none
};

// The rows both builds have, alike in each.
inline constexpr option_row kHelpOption = {"-?", option_kind::help, nullptr};
inline constexpr option_row kLogOption = {"-l", option_kind::log_file,
                                          "\033[1;31mError: logfile not specified!\n"};
inline constexpr option_row kBeepOption = {"-b", option_kind::beep, nullptr};

struct BuildInfo {
  const char* program;  // "tapperd" or "tapperdi"
  const char* banner;   // printed at start, byte for byte
  const char* usage;    // the usage screen
  const option_row* options;
  std::size_t option_count;
  bool quiet_on_sockets;  // console streams that are sockets go to the system log
};

extern const BuildInfo kBuild;

// The serving phase: run_listener (tapperd) or run_inetd_query (tapperdi).
[[noreturn]] void serve(const server_options& options);
