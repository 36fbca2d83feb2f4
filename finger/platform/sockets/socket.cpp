// Sockets for both builds: listening, receiving and sending with time limits, the
// caller's address and its reverse lookup.
#include "platform/sockets/socket.h"

#include <fcntl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/sockets/poll.h"

namespace {

// Waits until `fd` is ready for writing or `deadline` (monotonic ms) has passed.
// 1 ready, 0 timed out, -1 error (EINTR: a stop signal).
int wait_writable(int fd, long long deadline) {
  poll_set p;
  p.add(fd, true);
  for (;;) {
    // Tested before each wait, so a negative deadline counts as passed here, although
    // poll_set::wait would take it as no limit.
    if (monotonic_ms() >= deadline) return 0;
    int r = p.wait(deadline);
    if (r > 0) return 1;
    // A signal that is not a stop only restarts the wait; the deadline is absolute, so
    // interruptions do not lengthen it.
    if (r < 0 && (errno != EINTR || stop_requested())) return -1;
  }
}

bool is_v4_mapped(const unsigned char* b16) {
  // The form ::ffff:a.b.c.d: ten zero bytes, two of 0xFF, then the IPv4 address in bytes 12 to 15.
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(b16, prefix, 12) == 0;
}

bool is_v4_mapped(const net_address& a) { return a.family == 6 && is_v4_mapped(a.bytes); }

// For a family other than IPv4 and IPv6 the freshly cleared address stays as it is; remote_address
// recognises that by family 0.
void fill_address(const struct sockaddr_storage& ss, net_address* out) {
  *out = net_address{};
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(&ss);
    out->family = 4;
    std::memcpy(out->bytes, &in->sin_addr, 4);
  } else if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
    if (is_v4_mapped(b)) {  // an IPv4 caller on a dual-stack socket
      out->family = 4;
      std::memcpy(out->bytes, b + 12, 4);
    } else {
      out->family = 6;
      std::memcpy(out->bytes, b, 16);
    }
  }
}

// Asks the kernel, because bind_any may have put an IPv4 socket under a number that was IPv6. A
// failure gives -1, which bind_wildcard treats like IPv4.
int family_of(int fd) {
  int domain = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return -1;
  return domain;
}

int bind_wildcard(int fd, uint16_t port) {
  int on = 1;
  // Lets a restarted server bind its port while connections of the previous run are still in
  // TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -1;
  if (family_of(fd) == AF_INET6) {
    struct sockaddr_in6 a6 = {};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    a6.sin6_addr = in6addr_any;
    return ::bind(fd, reinterpret_cast<struct sockaddr*>(&a6), sizeof a6);
  }
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
}

int ipv4_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

}  // namespace

bool service_port(const char* service, const char* protocol, uint16_t* port) {
  struct servent* s = ::getservbyname(service, protocol);
  if (!s) return false;
  *port = ntohs(static_cast<uint16_t>(s->s_port));
  return true;
}

int tcp_socket() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int off = 0;
    // Set explicitly, since the default for new sockets is a system setting.
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) return fd;
    ::close(fd);  // an IPv6 socket that cannot take IPv4 callers is no use here
  }
  return ipv4_socket();
}

int bind_any(int fd, uint16_t port) {
  int r = bind_wildcard(fd, port);
  // Just the two errors that mean no IPv6 address can be had lead to the fallback; others, such as
  // a port in use, go back to the caller.
  if (r == 0 || family_of(fd) != AF_INET6 || (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT))
    return r;
  // IPv6 is switched off on this machine: the IPv4 socket takes the same number.
  int v4 = ipv4_socket();
  if (v4 < 0) return -1;
  // dup3 closes the IPv6 socket and puts the IPv4 one under its number in one step, so the
  // caller's fd stays valid. Close-on-exec is asked for again because a duplicate does not inherit
  // it. Options set earlier on the old socket are lost.
  int moved = ::dup3(v4, fd, O_CLOEXEC);
  ::close(v4);
  if (moved < 0) return -1;
  return bind_wildcard(fd, port);
}

int listen_on(int fd, int backlog) { return ::listen(fd, backlog); }

int queued_connections(int fd) {
  // For a listening socket the kernel gives the length of its accept queue here.
  struct tcp_info info = {};
  socklen_t len = sizeof info;
  // The state must be checked: on a connected socket tcpi_unacked counts unacknowledged segments
  // instead.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || info.tcpi_state != TCP_LISTEN)
    return -1;
  return static_cast<int>(info.tcpi_unacked);
}

int accept_caller(int fd, net_address* caller) {
  for (;;) {
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    int c = ::accept4(fd, reinterpret_cast<struct sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (c >= 0) {
      fill_address(ss, caller);
      return c;
    }
    // A connection that was reset or failed before it could be accepted is that
    // caller's business; Linux reports such pending network errors here.
    switch (errno) {
      case EINTR:
        // Goes round the for loop. A stop is not lost by this: its handler has shut down the
        // socket given to catch_stop_signals, so the next accept on that one fails.
        continue;
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        // Folded into one errno, so that a caller can tell a single lost connection from a failure
        // of the listening socket with one test.
        errno = ECONNABORTED;
        return -1;
      default:
        return -1;
    }
  }
}

void close_socket(int fd) { ::close(fd); }

// Returns 0 at the end of the stream and -1 with EAGAIN when nothing has arrived yet, so the two
// must be told apart.
long receive_now(int fd, char* buf, std::size_t len) {
  for (;;) {
    ssize_t r = ::recv(fd, buf, len, MSG_DONTWAIT);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

// May take fewer than `len` bytes; the caller keeps the rest. MSG_NOSIGNAL turns a closed
// connection into EPIPE instead of SIGPIPE.
long send_now(int fd, const char* data, std::size_t len) {
  for (;;) {
    ssize_t r = ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

// The deadline covers the whole buffer, not each piece. Sending is tried before the clock is
// looked at, so data the socket takes at once goes out even after the deadline. On false, part of
// the data may already have been sent, and how much is not reported.
bool send_within(int fd, const char* data, std::size_t len, long long deadline) {
  while (len > 0) {
    ssize_t s = ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (s > 0) {
      // With 10000 bytes to send and 4000 taken, the next round offers the remaining 6000.
      data += s;
      len -= static_cast<std::size_t>(s);
      continue;
    }
    if (s < 0 && errno == EINTR) continue;
    if (s < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int w = wait_writable(fd, deadline);
    if (w < 0) return false;
    if (w == 0) {
      errno = ETIMEDOUT;
      return false;
    }
  }
  return true;
}

// Callers size their buffers by this constant, so it has to match the longest text inet_ntop may
// write, terminator included.
static_assert(kAddressTextSize == INET6_ADDRSTRLEN);

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Uses the socket's own address, not the peer's, so it also holds for a listening or unconnected
// socket. Files, pipes and Unix sockets give false.
bool is_network_socket(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) return false;
  return ss.ss_family == AF_INET || ss.ss_family == AF_INET6;
}

// Errors that concern one connection or its route, including the ETIMEDOUT that send_within sets
// and the ECONNABORTED of accept_caller.
bool is_caller_error(int err) {
  switch (err) {
    case ECONNRESET:
    case ETIMEDOUT:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return true;
    default:
      return false;
  }
}

int set_linger(int fd, int seconds) {
  // The 1 switches lingering on: close then waits up to `seconds` for unsent data to go out. With
  // 0 seconds close drops that data and resets the connection.
  struct linger l = {1, seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool remote_address(int fd, net_address* out) {
  struct sockaddr_storage ss = {};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) return false;
  fill_address(ss, out);
  if (out->family == 0) errno = EAFNOSUPPORT;  // connected, but not over IP
  return out->family != 0;
}

void address_text(const net_address& a, char* out, std::size_t cap) {
  if (cap == 0) return;
  const unsigned char* b = a.bytes;
  // Moves to the embedded IPv4 address; below, b != a.bytes is what marks the mapped case.
  if (is_v4_mapped(a)) b += 12;
  if (a.family == 4 || b != a.bytes) {
    // "%d.%d.%d.%d" by hand: this is made for every caller.
    char text[16];
    char* at = text;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) *at++ = '.';
      if (b[i] >= 100) *at++ = static_cast<char>('0' + b[i] / 100);
      if (b[i] >= 10) *at++ = static_cast<char>('0' + b[i] / 10 % 10);
      *at++ = static_cast<char>('0' + b[i] % 10);
    }
    std::size_t n = static_cast<std::size_t>(at - text);
    // An IPv4 text too long for `out` is cut short but still terminated, whereas an IPv6 one that
    // does not fit gives an empty text.
    if (n >= cap) n = cap - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
  } else if (a.family == 6) {
    if (!::inet_ntop(AF_INET6, a.bytes, out, static_cast<socklen_t>(cap))) out[0] = '\0';
  } else {
    std::snprintf(out, cap, "0.0.0.0");
  }
}

bool is_loopback(const net_address& a) {
  static const unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (a.family == 4) return a.bytes[0] == 127;
  if (is_v4_mapped(a)) return a.bytes[12] == 127;
  return a.family == 6 && std::memcmp(a.bytes, v6_loopback, 16) == 0;
}

// Blocks until the system's resolver answers, with no deadline of its own. `*name` is left alone
// when there is no name.
bool reverse_lookup(const net_address& a, std::string* name) {
  struct sockaddr_storage ss = {};
  socklen_t len;
  if (a.family == 4 || is_v4_mapped(a)) {
    // A v4-mapped caller of a dual-stack socket is looked up as the IPv4 caller it
    // is: the hosts file and the PTR records name the IPv4 address.
    auto* in = reinterpret_cast<struct sockaddr_in*>(&ss);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, a.family == 4 ? a.bytes : a.bytes + 12, 4);
    len = sizeof *in;
  } else if (a.family == 6) {
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&ss);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, a.bytes, 16);
    len = sizeof *in6;
  } else {
    return false;
  }
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail; otherwise getnameinfo would return its
  // numeric text as if it were one.
  if (::getnameinfo(reinterpret_cast<struct sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return false;
  *name = host;
  return true;
}
