// bench_freeport: prints a TCP port on loopback that is free right now (the system
// picks it for a socket bound to port 0, which is then closed), for the servers the
// benchmark starts on a port of its choosing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int main() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("bench_freeport");
    return 1;
  }
  std::printf("%d\n", ntohs(a.sin_port));
  ::close(s);
  return 0;
}
