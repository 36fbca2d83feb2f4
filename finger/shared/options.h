// The command line of tapperd and tapperdi: server_options and the option scan.
#pragma once

#include <cstdint>
#include <string>

struct BuildInfo;

struct server_options {
  const char* service = "finger";  // tapperd: port number or service name to listen on
  const char* protocol = "tcp";    // tapperd: "tcp" or "udp", for the service lookup
  const char* log_file = nullptr;  // the query log, or none
  bool logging = false;            // on when "-l" named a log file
  bool beep = false;               // beep on each connection
  std::string usr_path;            // tapperdi: directory of the .USR files; empty = current
  int32_t inetd_socket = 0;        // tapperdi: number of the connected socket from inetd
};

// What the option scan decided: serve with `options`, or end with `status`.
struct option_scan {
  bool serve = false;      // true: hand over to the build's serving phase
  int status = 0;          // when !serve: the exit status (an ExitStatus)
  server_options options;  // text fields point into argv
};

// Scans argv[1..argc-1] against the build's option table. Status lines, errors and
// the usage screen are printed as each argument is met, in argument order; the
// scan never ends the process itself.
option_scan scan_options(int argc, char* const* argv, const BuildInfo& build);

// Prints the build's usage screen to standard output; returns kExitUsage.
int show_usage(const BuildInfo& build);
