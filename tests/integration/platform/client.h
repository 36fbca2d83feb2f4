// A finger caller for the integration tests: connects to a loopback port, sends
// the query bytes and reads the reply until the server closes the connection.
#pragma once

#include <string>

#include "platform/daemon.h"

struct Reply {
  std::string bytes;  // everything received before the connection ended
  bool reset = false; // the connection ended with a reset instead of a close
  bool timed_out = false;  // nothing arrived for `patience_seconds`
};

// Connects to `port` on the loopback address of `family`, sends `query` whole,
// and reads until end of file. Throws std::runtime_error when the connection
// cannot be made.
Reply finger_exchange(Family family, int port, const std::string& query,
                      int patience_seconds = 60);
