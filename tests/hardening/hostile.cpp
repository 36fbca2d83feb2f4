// Hostile-caller helpers (hostile.h).
#include "hostile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

void write_info_files(const TempDir& dir) {
  dir.write("bob.USR", kBobReply);
  dir.write("System.USR", kSystemReply);
  dir.write("unknown.usr", kUnknownReply);
  // The reply comes from a command, not from text in the file, so its size is exactly
  // kBigReplyBytes zero bytes.
  dir.write("big.USR", "~Xhead -c " + std::to_string(kBigReplyBytes) + " /dev/zero\n");
}

LoggingTapperd::LoggingTapperd(const TempDir& dir)
    : server_(TAPPERD_BIN, {"-l", dir.path("query.log")}, dir.path()) {
  // The information files must exist before the server starts, as it runs in this directory.
  write_info_files(dir);
  started_ = server_.start();
}

int connect_small_window(int port, int rcvbuf) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connect, because TCP settles the window scale in the handshake; 0 or less keeps the
  // system's default size.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void close_with_reset(int fd) {
  // Linger on with a time of zero makes close drop unsent data and send a reset instead of the
  // normal end of stream.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

std::string garbage_without_line_end(std::size_t n) {
  std::string s(n, '\0');
  // A fixed nonzero seed gives the same bytes on every run; a state of zero would stay zero
  // through the shifts and xors.
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
    // Only the line feed is replaced; carriage returns, NULs and control bytes stay in.
    if (c == '\n') c = 'n';
  }
  return s;
}

// Returns the first line that is neither a whole query line from a loopback address nor an
// "Executing" line, or "" when there is none. An empty line comes back as "<empty line>", so it
// can't pass for that "".
std::string forged_log_line(const std::string& log) {
  static const std::regex query_line(
      R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} )"
      R"([^\x00-\x1f\x7f ]+ \((127\.0\.0\.1|::1)\) [^\x00-\x1f\x7f]*)");
  static const std::regex executing("  Executing: .*\\.");
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (!std::regex_match(line, query_line) && !std::regex_match(line, executing))
      return line.empty() ? "<empty line>" : line;
  return "";
}

InheritedConnection::InheritedConnection(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& cwd) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still 0 here, so the system picks a free one and getsockname writes it back into
  // a.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener);
    return;
  }
  // The listen queue completes this connect before accept4 runs, so one thread can play both ends.
  caller_ = connect_small_window(ntohs(a.sin_port), 4096);
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (caller_ < 0 || conn < 0) return;

  err_path_ = cwd + "/tapperdi.err";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers reach into argv's strings, so argv must not change before execv, which also
  // needs the closing null.
  std::vector<char*> c_argv;
  for (auto& s : argv) c_argv.push_back(s.data());
  c_argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    int out = ::open("/dev/null", O_WRONLY);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Moved to 10 or above, so that the dup2 calls onto 0, 1 and 2 can't overwrite the connection.
    int moved = ::fcntl(conn, F_DUPFD, 10);
    ::dup2(moved, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // 126 tells a failed chdir from a failed execv, which exits with 127.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(c_argv[0], c_argv.data());
    ::_exit(127);
  }
  ::close(conn);
}

InheritedConnection::~InheritedConnection() {
  // pid_ is positive only until the child is reaped, so a number the system may have reused is
  // never killed.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (caller_ >= 0) ::close(caller_);
}

void InheritedConnection::close_caller() {
  if (caller_ >= 0) ::close(caller_);
  // Keeps the destructor from closing the same number twice.
  caller_ = -1;
}

void InheritedConnection::reset_caller() {
  if (caller_ >= 0) close_with_reset(caller_);
  caller_ = -1;
}

// Polls every 5 ms and returns false at the deadline with the child still running. waitpid comes
// before the time check, so 0 seconds still looks once; after a reaped child it returns true at
// once.
bool InheritedConnection::wait_exit(int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (pid_ > 0) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A child killed by SIGKILL gives status_ -1 and signal_ 9; one that exits with 3 gives 3
      // and 0.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string InheritedConnection::err() const {
  std::ifstream in(err_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
