// Sockets: the listening socket, receiving and sending with time limits and without
// SIGPIPE, the caller's address as text, and the reverse lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An IPv4 or IPv6 address, network byte order. A v4-mapped IPv6 address
// (::ffff:a.b.c.d, an IPv4 caller on a dual-stack socket) is kept as the IPv4 one.
struct net_address {
  int family = 0;                // 4 or 6; 0 when unknown
  unsigned char bytes[16] = {};  // IPv4 uses the first four
};

// Looks `service` up for `protocol` in the services database; false when absent.
bool service_port(const char* service, const char* protocol, uint16_t* port);

// The listening stream socket, close-on-exec: IPv6 taking IPv4 callers too
// (IPV6_V6ONLY off), or IPv4 where the machine has no IPv6. -1 with errno on
// failure.
int tcp_socket();
// SO_REUSEADDR, then bind to the wildcard address and `port`. When the machine
// turns out to have no IPv6 at bind time, `fd` is replaced (same number) by an IPv4
// socket bound in its stead. -1 with errno on failure.
int bind_any(int fd, uint16_t port);
// listen(fd, backlog); -1 with errno on failure.
int listen_on(int fd, int backlog);
// The number of connections waiting in the kernel's queue of the listening socket
// `fd` (each can be accepted without waiting); -1 when the kernel does not tell.
int queued_connections(int fd);
// Accepts one connection (close-on-exec), filling `caller`; waits for one when none
// is there. -1 with errno on failure: EINVAL once the socket has been shut down (a
// stop); ECONNABORTED when the connection taken had failed or vanished before it
// could be accepted (nothing to answer there).
int accept_caller(int fd, net_address* caller);
void close_socket(int fd);

// One receive that does not wait: the byte count, 0 when the caller has closed its
// side, -1 with errno (EAGAIN when nothing is there yet).
long receive_now(int fd, char* buf, std::size_t len);

// One send that does not wait and never raises SIGPIPE: the bytes the socket took
// (maybe fewer than `len`), or -1 with errno (EAGAIN when it takes none now).
long send_now(int fd, const char* data, std::size_t len);

// Sends all `len` bytes, never raising SIGPIPE. Returns false with errno when the
// send fails, has not completed by `deadline` (monotonic ms, errno ETIMEDOUT), or a
// stop signal has arrived (errno EINTR).
bool send_within(int fd, const char* data, std::size_t len, long long deadline);

// Writes that the process would otherwise be ended for fail with an error instead:
// a send to a closed pipe or socket (EPIPE), and a write past the file size limit
// (EFBIG: the query log at RLIMIT_FSIZE is a log that cannot be written, reported as
// such, not the end of the server). Commands get both signals back at their defaults.
void ignore_write_signals();

// True when descriptor `fd` is a network (IPv4 or IPv6) socket.
bool is_network_socket(int fd);

// True when a receive error is the caller's doing (reset, gone, silent).
bool is_caller_error(int err);

// SO_LINGER on with `seconds`; -1 with errno on failure.
int set_linger(int fd, int seconds);
// The remote end of `fd` (v4-mapped as IPv4); false with errno on failure or when
// it is no IP address.
bool remote_address(int fd, net_address* out);

// The address as text: dotted IPv4 (also for a v4-mapped IPv6 address), or the
// standard IPv6 form; at most kAddressTextSize bytes with the terminator.
constexpr std::size_t kAddressTextSize = 46;  // the longest IPv6 text (INET6_ADDRSTRLEN)
void address_text(const net_address& a, char* out, std::size_t cap);
// True for 127.0.0.0/8, ::1 and v4-mapped 127.0.0.0/8.
bool is_loopback(const net_address& a);
// The name a reverse lookup of `a` gives (a v4-mapped address is looked up as the
// IPv4 address); false when there is none. May wait on the name servers.
bool reverse_lookup(const net_address& a, std::string* name);
