// Private network namespaces made by a test (unshare, ip netns): a server started in
// one whose loopback has a 1500-byte MTU, a thread of the test that joins one, so that
// the sockets it makes live there, a TCP connection from a chosen address of that
// namespace's loopback, and the probe that sees a port listening there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/process.h"

// "" when a server can be started in a network namespace of its own with a 1500-byte
// MTU on its loopback (at_1500_bytes); else why not, for the test's skip message.
std::string why_no_1500_byte_loopback();

// The options that run `program -s PORT` in `dir`, in a network namespace of its own
// whose loopback is up with a 1500-byte MTU, as a caller's path on the internet has it
// (the default 64 KiB loopback hides what needs full buffers). Descriptors and the
// environment are the caller's to add.
ChildOptions at_1500_bytes(const std::string& dir, const std::string& program, int port);

// How a server started with at_1500_bytes came up, waited for up to 5 seconds.
enum class came_up {
  listening,    // it listens on its port in its namespace
  no_loopback,  // the namespace's loopback cannot be set up here: the test skips
  failed,       // it ended, or did not listen in time
};
came_up wait_listening_at_1500(Child& server, int port);

// Runs `body` on a thread of its own that has joined the network namespace of
// process `pid`, and returns once it has returned; false (and `body` not run)
// when the namespace cannot be joined.
bool in_network_namespace(pid_t pid, const std::function<void()>& body);

// A TCP connection from `source` (an address of the loopback: any of 127.0.0.0/8,
// ::1) to `destination` port `port`, in the calling thread's namespace; -1 when it
// cannot be made.
int connect_from(const std::string& source, const std::string& destination, int port);

// True when a TCP socket listens on `port` (any address) in the network namespace
// of process `pid`.
bool listens_in_namespace_of(pid_t pid, int port);
