// The loopback kit of the network tests: the two address families, connecting (with
// a small receive window when asked), sending and reading whole, a free port, the
// probe that sees a port listening, the name the resolver gives the loopback
// address, and closing with a reset.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class Family { v4, v6 };

// "IPv4" or "IPv6": test names and GoogleTest's printing of a parameter.
const char* family_name(Family family);
inline void PrintTo(Family family, std::ostream* os) { *os << family_name(family); }

// The loopback address of `family` as text: "127.0.0.1" or "::1".
const char* loopback_text(Family family);
// "127.0.0.1:PORT" or "[::1]:PORT", as inetd and systemd write a listening address.
std::string loopback_endpoint(Family family, int port);
// The socket address of `port` on the loopback address of `family`; `len` gets its
// length.
sockaddr_storage loopback_address(Family family, int port, socklen_t* len);
// The port of a bound IPv4 or IPv6 socket.
int bound_port(int fd);

// A connected TCP socket to the loopback address of `family` on `port`, with a
// receive buffer of `rcvbuf` bytes (0: the system's); -1 on failure.
int connect_loopback(int port, Family family = Family::v4, int rcvbuf = 0);
// A connected TCP socket to 127.0.0.1 on `port` from the loopback address `source`
// (any of 127.0.0.0/8, so that one test can call from many addresses), with a receive
// buffer of `rcvbuf` bytes (0: the system's); -1 on failure.
int connect_loopback_from(int port, const char* source, int rcvbuf = 0);
// A listening socket on a free loopback port of `family`, with a queue of `backlog`;
// -1 on failure. Callers from any address of 127.0.0.0/8 reach the IPv4 one.
int listen_loopback(Family family = Family::v4, int backlog = 1);
// Writes all of `bytes`; false on failure (never raises SIGPIPE).
bool send_bytes(int fd, const std::string& bytes);
// Everything the peer sends until it closes (or a reset, or the time limit); also
// reads a pipe.
std::string read_reply(int fd, int timeout_seconds = 60);
// A flood: `callers` threads at once each open `each` connections to loopback `port`
// and close them at once, as fast as the system takes them.
void open_and_close(int port, int callers, int each);
// Closes `fd` with a reset (SO_LINGER on, 0 seconds) instead of a FIN.
void close_with_reset(int fd);

// A TCP port on the loopback address of `family` that was free a moment ago (bound
// to port 0 and released). Throws when no socket can be bound.
int free_port(Family family = Family::v4);
// Calls `attempt` with a free loopback port of `family` until it returns true, another
// port each time (five tries): for a test that names the port on a server's command
// line, when another test takes that port between the pick and the bind. The port
// of the try that returned true, or 0.
int try_free_ports(const std::function<bool(int port)>& attempt, Family family = Family::v4);
// True when IPv6 loopback can be bound here.
bool have_ipv6_loopback();

// True when /proc/net/tcp or tcp6 shows a socket listening on `port`: on any
// address, or with `family` given, on that family's loopback address.
bool port_listens(int port);
bool port_listens(int port, Family family);
// True when a socket of process `pid` listens on `port`: not another test's server
// that took the same free port a moment earlier.
bool process_listens(pid_t pid, int port);

// The name the resolver gives for the loopback address of `family`, or "-Unknown-"
// when it finds none: what a server's reverse lookup will log.
std::string loopback_host_name(Family family);

class Daemon;
// Starts the daemon `argv_for(port)` for a free loopback port of `family`, its
// output appended to `output_file`, and waits (up to 20 s) until it listens there; a
// port that someone else takes in the meantime is given up for another (five tries).
// Returns the running daemon and sets `port`, or returns nullptr.
std::unique_ptr<Daemon> start_on_free_port(
    Family family, const std::function<std::vector<std::string>(int port)>& argv_for,
    const std::string& output_file, int* port);
