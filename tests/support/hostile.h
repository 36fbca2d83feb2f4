// The data of the hostile-caller tests: the information files both servers answer
// from (and tapperd serving them with a query log), the garbage a caller sends, and
// the query log check that no caller has forged or broken a line.
#pragma once

#include <string>

#include "support/fingerclient.h"
#include "support/tempdir.h"

// The .USR files of the hostile-caller tests.
constexpr const char* kBobReply = "Login: bob\nPlan: none\n";
constexpr const char* kSystemReply = "Nobody is on line.\n";
constexpr const char* kUnknownReply = "No such user.\n";
// big.USR runs a command that writes 8 MiB: more than the system's socket buffers
// hold (4 MiB to send, the caller's small window), so a caller that never reads
// really blocks the server's send.
constexpr int kBigReplyBytes = 8 << 20;
void write_info_files(const TempDir& dir);

// tapperd in `dir` with the info files written and its query log at query.log.
class LoggingTapperd {
 public:
  explicit LoggingTapperd(const TempDir& dir);
  FingerServer& operator*() { return server_; }
  FingerServer* operator->() { return &server_; }
  bool started() const { return started_; }

 private:
  FingerServer server_;
  bool started_;
};

// `n` pseudo-random bytes without a line feed, the same on every run.
std::string garbage_without_line_end(std::size_t n);

// Every line of `log` is a query line ("Www Mmm dd hh:mm:ss yyyy host (address) name"
// with no control byte in host or name) or an "  Executing: ..." line. Returns the
// first line that is neither, or an empty string when all are well formed.
std::string forged_log_line(const std::string& log);
