/*
 * Starts a server in a network namespace of its own and lets a test reach it there. The test asks
 * first whether this can work, then starts a child from the returned options and polls until its
 * port listens. Listening is read from outside, through the child's /proc entry, while connections
 * are made inside in_network_namespace, since a socket belongs to the namespace of the thread that
 * creates it.
 */
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/namespaces.h"

namespace {

// `text` with `port` as a socket address; false when it is no address.
bool socket_address(const std::string& text, int port, sockaddr_storage* ss, socklen_t* len) {
  *ss = {};
  auto* in = reinterpret_cast<sockaddr_in*>(ss);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(ss);
  if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    *len = sizeof *in;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    *len = sizeof *in6;
    return true;
  }
  return false;
}

}  // namespace

bool in_network_namespace(pid_t pid, const std::function<void()>& body) {
  bool joined = false;
  // setns moves only the calling thread, so a thread that ends here leaves the rest of the test
  // where it was. An exception escaping `body` would terminate the process.
  std::thread t([&] {
    std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    joined = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (joined) body();
  });
  t.join();
  return joined;
}

int connect_from(const std::string& source, const std::string& destination, int port) {
  sockaddr_storage from, to;
  socklen_t from_len, to_len;
  // Source port 0 lets the kernel pick a free one.
  if (!socket_address(source, 0, &from, &from_len) ||
      !socket_address(destination, port, &to, &to_len) || from.ss_family != to.ss_family)
    return -1;
  int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), from_len) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), to_len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool listens_in_namespace_of(pid_t pid, int port) {
  char local_port[8];
  // The kernel's tables write a port as four upper-case hex digits, so 79 becomes ":004F",
  // compared with the end of the local address.
  std::snprintf(local_port, sizeof local_port, ":%04X", static_cast<unsigned>(port));
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // 0A is TCP_LISTEN; connections already using the port don't count.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, local_port) == 0)
        return true;
    }
  }
  return false;
}

namespace {

const char kUnshare[] = "/usr/bin/unshare";
const char kIp[] = "/usr/sbin/ip";
constexpr int kNoLoopback = 90;  // the exit status of a namespace without one

}  // namespace

std::string why_no_1500_byte_loopback() {
  std::string why = why_no_namespaces(kNetworkNamespace);
  if (why.empty() && ::access(kIp, X_OK) != 0) why = std::string(kIp) + " is missing";
  return why;
}

ChildOptions at_1500_bytes(const std::string& dir, const std::string& program, int port) {
  ChildOptions o;
  // Without --fork, unshare executes bash in place and bash's exec becomes the server, so the
  // child's pid stays the server's. "sh" fills $0, making `dir` $1.
  o.argv = {kUnshare,
            "--net",
            "/bin/bash",
            "-c",
            "ip link set lo mtu 1500 up || exit " + std::to_string(kNoLoopback) +
                "; cd \"$1\" && exec \"$2\" -s \"$3\"",
            "sh",
            dir,
            program,
            std::to_string(port)};
  return o;
}

came_up wait_listening_at_1500(Child& server, int port) {
  // 500 pauses of 10 ms give about 5 seconds; a server that ends stops the wait early.
  for (int i = 0; i < 500 && server.running() && !listens_in_namespace_of(server.pid(), port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server.running() && server.status() == kNoLoopback) return came_up::no_loopback;
  return listens_in_namespace_of(server.pid(), port) ? came_up::listening : came_up::failed;
}
