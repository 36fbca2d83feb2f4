#include "support/fingerclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

struct loopback_address {
  sockaddr_storage ss{};
  socklen_t len = 0;
};

loopback_address loopback(int port, bool ipv6) {
  loopback_address a;
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = in6addr_loopback;
    a.len = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&a.ss);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.len = sizeof *in;
  }
  return a;
}

std::string temp_file(const char* tag) {
  std::string path = std::string("/tmp/fingerclient-") + tag + "-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when /proc/net/tcp or tcp6 shows a socket listening on `port`.
bool port_listens(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      f >> slot >> local >> remote >> state;
      std::size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
    }
  }
  return false;
}

void send_query(int fd, const std::string& query, const QueryOptions& o) {
  if (o.pieces.empty()) {
    send_bytes(fd, query);
  } else {
    for (std::size_t i = 0; i < o.pieces.size(); ++i) {
      if (i > 0 && o.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms));
      send_bytes(fd, o.pieces[i]);
    }
  }
  if (o.half_close) ::shutdown(fd, SHUT_WR);
}

}  // namespace

int connect_loopback(int port, bool ipv6) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  loopback_address a = loopback(port, ipv6);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a.ss), a.len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_bytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_reply(int fd, int timeout_seconds) {
  std::string reply;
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

std::string finger_query(int port, const std::string& query, const QueryOptions& o) {
  int fd = connect_loopback(port, o.ipv6);
  if (fd < 0) return "<connect failed>";
  send_query(fd, query, o);
  std::string reply = read_reply(fd, o.timeout_seconds);
  ::close(fd);
  return reply;
}

std::string loopback_host_name(bool ipv6) {
  loopback_address a = loopback(0, ipv6);
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a.ss), a.len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "-Unknown-";
  return host;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

FingerServer::FingerServer(std::string program, std::vector<std::string> args, std::string cwd)
    : program_(std::move(program)), args_(std::move(args)), cwd_(std::move(cwd)) {
  out_path_ = temp_file("out");
  err_path_ = temp_file("err");
}

FingerServer::~FingerServer() {
  stop();
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

bool FingerServer::spawn(int port, bool with_port_option) {
  std::vector<std::string> argv = {program_};
  if (with_port_option) argv.insert(argv.end(), {"-s", std::to_string(port)});
  argv.insert(argv.end(), args_.begin(), args_.end());
  std::vector<char*> c_argv;
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(out_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(c_argv[0], c_argv.data());
    ::_exit(127);
  }
  port_ = port;
  status_ = -1;
  return true;
}

bool FingerServer::wait_listening() {
  auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (clock_type::now() < deadline) {
    if (!running()) return false;  // another test may have taken the port just now
    if (port_listens(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool FingerServer::start(int port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!spawn(port ? port : free_port(), true)) return false;
    if (wait_listening()) return true;
    stop();
    if (port) return false;
  }
  return false;
}

bool FingerServer::start_default(int port) {
  if (!spawn(port, false)) return false;
  if (wait_listening()) return true;
  stop();
  return false;
}

bool FingerServer::running() {
  if (pid_ < 0) return false;
  int status;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return false;
}

int FingerServer::wait_exit(int timeout_seconds) {
  auto deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
  while (running()) {
    if (clock_type::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void FingerServer::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string FingerServer::out() const { return slurp(out_path_); }
std::string FingerServer::err() const { return slurp(err_path_); }

InetdResult inetd_exchange(const std::string& program, const std::vector<std::string>& args,
                           const std::string& query, const InetdOptions& o) {
  InetdResult result;
  int family = o.query.ipv6 || o.ipv6 ? AF_INET6 : AF_INET;
  int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  loopback_address a = loopback(0, family == AF_INET6);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a.ss), a.len) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a.ss), &a.len) != 0) {
    ::close(listener);
    result.reply = "<listen failed>";
    return result;
  }
  int port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a.ss)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&a.ss)->sin_port);
  int client = connect_loopback(port, family == AF_INET6);
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);

  std::string out_path = temp_file("iout"), err_path = temp_file("ierr");
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (auto& s : argv) c_argv.push_back(s.data());
  c_argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = o.streams_on_socket ? conn : ::open(out_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int err = o.streams_on_socket ? conn : ::open(err_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int in = o.descriptor == 0 ? conn : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Move everything out of the way of 0..3 before placing it.
    int moved[4] = {::fcntl(in, F_DUPFD_CLOEXEC, 10), ::fcntl(out, F_DUPFD_CLOEXEC, 10),
                    ::fcntl(err, F_DUPFD_CLOEXEC, 10), ::fcntl(conn, F_DUPFD_CLOEXEC, 10)};
    ::dup2(moved[0], 0);
    ::dup2(moved[1], 1);
    ::dup2(moved[2], 2);
    if (o.descriptor > 2) ::dup2(moved[3], o.descriptor);
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(c_argv[0], c_argv.data());
    ::_exit(127);
  }
  ::close(conn);
  send_query(client, query, o.query);
  result.reply = read_reply(client, o.query.timeout_seconds);
  ::close(client);

  int status = 0;
  auto deadline = clock_type::now() + std::chrono::seconds(o.query.timeout_seconds);
  pid_t r;
  while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && clock_type::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (r == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return result;
}
