// Private network namespaces made by a test (unshare, ip netns): a thread of the
// test that joins one, so that the sockets it makes live there, a TCP connection
// from a chosen address of that namespace's loopback, and the probe that sees a
// port listening there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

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
