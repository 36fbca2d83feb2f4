/*
 * Plays one finger caller from connect to close. The query goes out first, then the reply is
 * gathered until the server closes, resets the connection or stays silent too long, and the
 * Reply's flags tell these endings apart. Only a failure to connect throws.
 */
#include "platform/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

Reply finger_exchange(Family family, int port, const std::string& query,
                      int patience_seconds) {
  socklen_t len = 0;
  sockaddr_storage address = loopback_address(family, port, &len);
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), len) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                             std::strerror(errno));

  Reply r;
  std::size_t sent = 0;
  while (sent < query.size()) {
    // Without MSG_NOSIGNAL, sending to a server that has already closed would raise SIGPIPE and
    // could end the test process.
    ssize_t n = ::send(fd, query.data() + sent, query.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may have closed early; read what it said
    sent += static_cast<std::size_t>(n);
  }
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts afresh after each piece received, so it limits silence, not the whole
    // exchange.
    int ready = ::poll(&p, 1, patience_seconds * 1000);
    if (ready == 0) {
      r.timed_out = true;
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      r.bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    r.reset = n < 0 && errno == ECONNRESET;
    break;
  }
  ::close(fd);
  return r;
}
