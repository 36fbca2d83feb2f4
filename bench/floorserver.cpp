// bench_floorserver: the floors for the finger servers. Listens on loopback and,
// one connection at a time as tapperd does, reads the query line and answers it,
// then closes.
//
//   bench_floorserver REPLY_FILE [PORT]      the plain floor: the same fixed bytes for
//                                            every query (read once, at the start);
//                                            nothing is looked up, opened or run
//   bench_floorserver -d DIR [PORT]          the file floor: for each query, the file
//                                            DIR/NAME.USR (NAME the query line without
//                                            its line end) opened, read and closed,
//                                            and its bytes sent; nothing for a name
//                                            without a file
//
// PORT 0 (the default) lets the system pick one; the port is printed on standard
// output as "port=N" once the server listens. Runs until it is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

char g_file[1 << 16];  // the file floor's one read of a file (more reads if it is larger)

// The file floor's reply: one open, a read (one for a file smaller than the buffer)
// and a close; the bytes read are sent as they come.
void send_file(int c, const std::string& dir, std::string_view query) {
  std::size_t end = query.find_first_of("\r\n");
  std::string path = dir + "/" + std::string(query.substr(0, end)) + ".USR";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    ssize_t n = ::read(fd, g_file, sizeof g_file);
    if (n <= 0) break;
    (void)::send(c, g_file, std::size_t(n), MSG_NOSIGNAL);
    if (std::size_t(n) < sizeof g_file) break;  // a regular file: a short read is its end
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, reply;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "-d") == 0) {
    dir = argv[2];
    arg = 3;
  } else if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: bench_floorserver REPLY_FILE [PORT]\n"
                 "       bench_floorserver -d DIR [PORT]\n");
    return 2;
  } else if (std::FILE* f = std::fopen(argv[1], "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) reply.append(buf, n);
    std::fclose(f);
    arg = 2;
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
  a.sin_port = htons(uint16_t(argc > arg ? std::atoi(argv[arg]) : 0));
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
    if (dir.empty())
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    else
      send_file(c, dir, std::string_view(q, got));
    ::close(c);
  }
}
