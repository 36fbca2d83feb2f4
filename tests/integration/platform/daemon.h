// Starting and stopping the daemons of the integration tests (inetd,
// systemd-socket-activate) as private child processes, and what a test needs to
// know about loopback ports and the account a service runs as.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A child process running `argv` (argv[0] is the program's path) with its
// standard input on /dev/null and its standard output and error appended to
// `output_file`. The destructor stops it: SIGTERM, then SIGKILL if it has not
// ended within a few seconds, and reaps it; so a failing test leaves nothing
// running.
class Daemon {
 public:
  Daemon(const std::vector<std::string>& argv, const std::string& output_file,
         const std::vector<std::string>& setenv = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  pid_t pid() const { return pid_; }
  // True while the child has not ended (it is reaped if it has).
  bool running();
  // Sends SIGTERM and reaps; escalates to SIGKILL. Safe to call twice.
  void stop();

 private:
  pid_t pid_ = -1;
};

enum class Family { v4, v6 };

// "IPv4" or "IPv6": test names and GoogleTest's printing of a parameter.
const char* family_name(Family family);
inline void PrintTo(Family family, std::ostream* os) { *os << family_name(family); }

// The loopback address of `family` as text: "127.0.0.1" or "::1".
const char* loopback_text(Family family);

// The socket address of `port` on the loopback address of `family`; `len` gets
// its length.
sockaddr_storage loopback_address(Family family, int port, socklen_t* len);

// A TCP port on the loopback address of `family` that was free a moment ago
// (bound to port 0 and released). Throws when no socket can be bound.
int free_loopback_port(Family family);

// Waits until some process listens on the loopback address of `family` at
// `port` (as /proc/net/tcp and tcp6 show it) while `daemon` is running. Gives up
// after `attempts` looks 20 ms apart. Returns true when the port is listening.
bool wait_listening(Family family, int port, Daemon& daemon, int attempts = 1000);

// "127.0.0.1:PORT" or "[::1]:PORT", as inetd and systemd write a listening address.
std::string loopback_endpoint(Family family, int port);

// Starts the daemon `argv_for(port)` for a free loopback port of `family`, its
// output appended to `output_file`, and waits until it listens there; a port
// that someone else takes in the meantime is given up for another (five tries).
// Returns the running daemon and sets `port`, or returns nullptr.
std::unique_ptr<Daemon> start_on_free_port(
    Family family, const std::function<std::vector<std::string>(int port)>& argv_for,
    const std::string& output_file, int* port);

// True when IPv6 loopback can be bound here.
bool have_ipv6_loopback();

// The account a service started by a test runs as: "nobody" when the tests run
// as root (so the servers run unprivileged, as the shipped files say), else the
// user running the tests.
struct Account {
  std::string name;
  uid_t uid;
  gid_t gid;
};
Account service_account();

// Gives `path` to `account` (chown), so an unprivileged server may write it.
void give_to(const std::string& path, const Account& account);

// Sets the permission bits of `path`.
void set_mode(const std::string& path, mode_t mode);

// True when the tests run as root.
bool running_as_root();

// The name the resolver gives for the loopback address of `family`, or
// "-Unknown-" when it finds none: what a server's reverse lookup will log.
std::string loopback_host_name(Family family);
