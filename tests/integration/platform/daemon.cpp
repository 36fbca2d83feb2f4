/*
 * Runs daemons as child processes and finds out when they are ready to be called. A start picks a
 * port the kernel has just handed out, forks the daemon with that port in its arguments, then
 * watches the kernel's socket tables until the port is listening or the child has ended. The
 * child's pid is the state that starting, polling and stopping share: it goes back to -1 once the
 * child is gone. The remaining helpers deal with loopback addresses, accounts and file
 * permissions.
 */
#include "platform/daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Waits up to `tries` × 10 ms for `pid` to end; true when it was reaped.
bool reap_within(pid_t pid, int tries) {
  for (int i = 0; i < tries; ++i) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD counts as ended too: there is no such child left to wait for.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    ::usleep(10000);
  }
  return false;
}

// The local address and port of one /proc/net/tcp line as written there: for
// 127.0.0.1:79 "0100007F:004F", for [::1]:79 "00000000000000000000000001000000:004F".
std::string proc_address(Family family, int port) {
  // The kernel prints an address as 32-bit words in the machine's own byte order, so these
  // literals fit a little-endian machine; the port is plain hexadecimal, 79 giving 004F.
  char buf[64];
  if (family == Family::v4)
    std::snprintf(buf, sizeof buf, "0100007F:%04X", port);
  else
    std::snprintf(buf, sizeof buf, "00000000000000000000000001000000:%04X", port);
  return buf;
}

// Reads the table instead of connecting, so the daemon under test sees no extra caller.
bool listed_as_listening(Family family, int port) {
  std::ifstream in(family == Family::v4 ? "/proc/net/tcp" : "/proc/net/tcp6");
  const std::string want = proc_address(family, port);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;  // 0A: TCP_LISTEN
  }
  return false;
}

}  // namespace

Daemon::Daemon(const std::vector<std::string>& argv, const std::string& output_file,
               const std::vector<std::string>& setenv) {
  // execve takes mutable char pointers, so the strings are copied first; the pointers lead into
  // args and env, which must not change after they are collected.
  std::vector<std::string> args = argv;
  std::vector<char*> c_argv;
  for (auto& a : args) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), setenv.begin(), setenv.end());
  std::vector<char*> c_env;
  for (auto& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  // Close-on-exec drops the two original descriptors at exec, while the copies dup2 makes on 0, 1
  // and 2 stay open in the daemon.
  int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || null < 0) throw std::runtime_error("cannot open " + output_file);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default before the
  // daemon starts.
  if (pid_ == 0) {
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(c_argv[0], c_argv.data(), c_env.data());
    // Reached only when execve fails. Standard error is the output file by now, so the message
    // lands there, and _exit skips the exit handlers inherited from the test process.
    std::fprintf(stderr, "cannot run %s: %s\n", c_argv[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(out);
  ::close(null);
}

Daemon::~Daemon() { stop(); }

bool Daemon::running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // Forgetting the pid keeps a later stop() from signalling an unrelated process that has been
  // given the same number.
  pid_ = -1;  // ended and reaped (or not ours any more)
  return false;
}

void Daemon::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // 500 tries of 10 ms give the daemon about 5 seconds to end after SIGTERM.
  if (!reap_within(pid_, 500)) {
    ::kill(pid_, SIGKILL);
    reap_within(pid_, 500);
  }
  pid_ = -1;
}

sockaddr_storage loopback_address(Family family, int port, socklen_t* len) {
  // Zeroed first, so the IPv6 fields not set below, flow information and scope, are 0.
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

const char* family_name(Family family) { return family == Family::v4 ? "IPv4" : "IPv6"; }

const char* loopback_text(Family family) { return family == Family::v4 ? "127.0.0.1" : "::1"; }

int free_loopback_port(Family family) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, 0, &len);
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Binding to port 0 lets the kernel choose; getsockname then overwrites ss with the port chosen.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  ::close(fd);
  return family == Family::v4 ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

bool wait_listening(Family family, int port, Daemon& daemon, int attempts) {
  // With the default 1000 attempts this waits about 20 seconds; a daemon that has ended cuts the
  // wait short.
  for (int i = 0; i < attempts; ++i) {
    if (listed_as_listening(family, port)) return true;
    if (!daemon.running()) return false;
    ::usleep(20000);
  }
  return false;
}

std::string loopback_endpoint(Family family, int port) {
  return (family == Family::v4 ? "127.0.0.1:" : "[::1]:") + std::to_string(port);
}

std::unique_ptr<Daemon> start_on_free_port(
    Family family, const std::function<std::vector<std::string>(int port)>& argv_for,
    const std::string& output_file, int* port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    *port = free_loopback_port(family);
    auto daemon = std::make_unique<Daemon>(argv_for(*port), output_file);
    // On failure the unique_ptr goes out of scope here, which stops and reaps this daemon before
    // the next port is tried.
    if (wait_listening(family, *port, *daemon)) return daemon;
  }
  return nullptr;
}

bool have_ipv6_loopback() {
  try {
    free_loopback_port(Family::v6);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool running_as_root() { return ::geteuid() == 0; }

Account service_account() {
  // The entry belongs to the C library and a later lookup may overwrite it, so its fields are
  // copied into the Account.
  const passwd* pw = running_as_root() ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (!pw) throw std::runtime_error("no account for the service");
  return {pw->pw_name, pw->pw_uid, pw->pw_gid};
}

void give_to(const std::string& path, const Account& account) {
  if (::chown(path.c_str(), account.uid, account.gid) != 0)
    throw std::runtime_error("cannot chown " + path + ": " + std::strerror(errno));
}

void set_mode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot chmod " + path + ": " + std::strerror(errno));
}

std::string loopback_host_name(Family family) {
  socklen_t len = 0;
  sockaddr_storage ss = loopback_address(family, 0, &len);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes the lookup fail when there is no name, instead of returning the numeric
  // address, so the fallback text is used.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "-Unknown-";
  return host;
}
