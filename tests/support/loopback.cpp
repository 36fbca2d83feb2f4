/*
 * Makes, uses and probes TCP sockets on the loopback interface. The functions that open a socket
 * for a given family take its address from loopback_address, and the caller must close the
 * descriptors that the connecting and listening functions return. What listens is read from the
 * kernel's socket tables under /proc/net, so no probe has to connect to a server.
 * start_on_free_port joins the parts: it picks a port, starts a daemon with it and polls until
 * that very process listens there.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

const char* family_name(Family family) { return family == Family::v4 ? "IPv4" : "IPv6"; }

const char* loopback_text(Family family) { return family == Family::v4 ? "127.0.0.1" : "::1"; }

std::string loopback_endpoint(Family family, int port) {
  return (family == Family::v4 ? "127.0.0.1:" : "[::1]:") + std::to_string(port);
}

sockaddr_storage loopback_address(Family family, int port, socklen_t* len) {
  // Zeroed so that the fields not set below, such as the IPv6 scope, are 0; the storage is large
  // enough for either family.
  sockaddr_storage ss{};
  if (family == Family::v4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    a->sin6_addr = in6addr_loopback;
    *len = sizeof *a;
  }
  return ss;
}

// Asks the system for the socket's own address, which is how the number given to a bind to port 0
// is learned; 0 means the query failed.
int bound_port(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                  : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

int connect_loopback(int port, Family family, int rcvbuf) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, port, &len);
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting, because the window scale is settled in the TCP handshake.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connect_loopback_from(int port, const char* source, int rcvbuf) {
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source, &from.sin_addr) != 1) return -1;
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  // Binding with port 0 fixes only the source address and leaves the source port to the system.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_loopback(Family family, int backlog) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, 0, &len);
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_bytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The socket may take only part: of 10 bytes with 4 taken, done is 4 and the next call offers
    // the remaining 6.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_reply(int fd, int timeout_seconds) {
  using clock_type = std::chrono::steady_clock;
  std::string reply;
  // One deadline covers the whole reply, so a peer that trickles bytes cannot extend the wait;
  // what has arrived by then is returned just as after a normal close.
  auto deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);  // sockets and pipes alike
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

void open_and_close(int port, int callers, int each) {
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([port, each] {
      for (int i = 0; i < each; ++i) {
        int fd = connect_loopback(port);
        if (fd >= 0) ::close(fd);
      }
    });
  for (auto& t : threads) t.join();
}

void close_with_reset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// The socket is bound but never connected, so nothing lingers on the port after the close. Another
// process can still take it before the server binds, hence the retries in try_free_ports and
// start_on_free_port.
int free_port(Family family) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, 0, &len);
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  int port = bound_port(fd);
  ::close(fd);
  return port;
}

int try_free_ports(const std::function<bool(int port)>& attempt, Family family) {
  for (int tries = 0; tries < 5; ++tries) {
    int port = free_port(family);
    if (attempt(port)) return port;
  }
  return 0;
}

bool have_ipv6_loopback() {
  try {
    free_port(Family::v6);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

struct Listening {
  std::string address;  // as /proc/net/tcp writes it: "0100007F" for 127.0.0.1
  int port;
  std::string inode;  // the socket's inode, as /proc/PID/fd shows it: "socket:[INODE]"
};

// Every listening socket of `table` (/proc/net/tcp or tcp6).
std::vector<Listening> listening_sockets(const char* table) {
  std::vector<Listening> found;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: TCP_LISTEN
    // The port is hexadecimal: "0100007F:1F90" gives address "0100007F" and port 8080.
    found.push_back(
        {local.substr(0, colon), std::stoi(local.substr(colon + 1), nullptr, 16), inode});
  }
  return found;
}

const char* table_of(Family family) {
  return family == Family::v4 ? "/proc/net/tcp" : "/proc/net/tcp6";
}

}  // namespace

bool port_listens(int port) {
  for (Family family : {Family::v4, Family::v6})
    for (const Listening& l : listening_sockets(table_of(family)))
      if (l.port == port) return true;
  return false;
}

bool port_listens(int port, Family family) {
  const std::string loopback =
      family == Family::v4 ? "0100007F" : "00000000000000000000000001000000";
  for (const Listening& l : listening_sockets(table_of(family)))
    if (l.port == port && l.address == loopback) return true;
  return false;
}

// Joins two views by inode: the tables tell which sockets listen on the port, and the links in
// /proc/PID/fd tell which sockets the process holds.
bool process_listens(pid_t pid, int port) {
  std::vector<std::string> sockets;
  for (Family family : {Family::v4, Family::v6})
    for (const Listening& l : listening_sockets(table_of(family)))
      if (l.port == port) sockets.push_back("socket:[" + l.inode + "]");
  if (sockets.empty()) return false;
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // A descriptor closed since the listing gives an empty path, which matches no socket.
    std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    for (const auto& s : sockets)
      if (target == s) return true;
  }
  return false;
}

std::string loopback_host_name(Family family) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, 0, &len);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes a missing name an error; without it the numeric address would come back as
  // the name.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "-Unknown-";
  return host;
}

std::unique_ptr<Daemon> start_on_free_port(
    Family family, const std::function<std::vector<std::string>(int port)>& argv_for,
    const std::string& output_file, int* port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    *port = free_port(family);
    auto daemon = std::make_unique<Daemon>(argv_for(*port), output_file);
    // 1000 looks 20 ms apart make about 20 seconds for each attempt.
    for (int look = 0; look < 1000; ++look) {
      // Both checks are needed: the first insists on the loopback address of this family, the
      // second on this daemon, since another process may hold the port.
      if (port_listens(*port, family) && process_listens(daemon->pid(), *port)) return daemon;
      // A daemon that has exited, as one may when its port was taken, will not listen any more, so
      // the next port is tried at once.
      if (!daemon->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return nullptr;
}
