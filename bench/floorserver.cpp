// bench_floorserver: the floor for the finger servers. Listens on loopback and,
// one connection at a time as tapperd does, reads the query line and answers it
// with the same fixed bytes, then closes. Nothing is looked up, opened or run.
//
//   bench_floorserver REPLY_FILE [PORT]
//
// PORT 0 (the default) lets the system pick one; the port is printed on standard
// output as "port=N" once the server listens. Runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_floorserver REPLY_FILE [PORT]\n");
    return 2;
  }
  std::string reply;
  if (std::FILE* f = std::fopen(argv[1], "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) reply.append(buf, n);
    std::fclose(f);
  } else {
    std::perror(argv[1]);
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int ls = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(argc > 2 ? std::atoi(argv[2]) : 0));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 128) != 0) {
    std::perror("bind/listen");
    return 1;
  }
  socklen_t len = sizeof a;
  ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  std::printf("port=%d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (;;) {
    int c = ::accept(ls, nullptr, nullptr);
    if (c < 0) continue;
    char q[512];
    size_t got = 0;
    while (got < sizeof q) {  // the query line, as a finger server must read it
      ssize_t n = ::recv(c, q + got, sizeof q - got, 0);
      if (n <= 0) break;
      got += size_t(n);
      if (std::string_view(q, got).find('\n') != std::string_view::npos) break;
    }
    (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}
