/*
 * Runs finger servers as child processes and plays the caller against them over real sockets. A
 * server either listens on a port of its own, is handed one end of a connection made here, or is
 * started by a private inetd. In the handed-over cases the parent closes its copy of the server's
 * end once the child has it, so that the reply ends when the server lets go. Output sent to files
 * goes to a scratch or caller-given directory and is read back from there.
 */
#include "support/fingerclient.h"

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A connected pair over loopback: the caller's end and the accepted end.
struct Connection {
  int caller = -1, accepted = -1;
};
// The connect completes before accept4 is called because the kernel queues it on the listener.
// Either end can be -1 on its own, so callers test both and close whichever is open.
Connection connect_pair(Family family, int rcvbuf = 0) {
  Connection c;
  int listener = listen_loopback(family);
  if (listener < 0) return c;
  c.caller = connect_loopback(bound_port(listener), family, rcvbuf);
  c.accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return c;
}

std::vector<std::string> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A private directory under TMPDIR (or /tmp) for a runner's output files.
std::string scratch_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/fingerclient-XXXXXX";
  if (!::mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
  return path;
}

// rmdir removes only an empty directory, so any further output file a runner creates there must be
// added to this list.
void remove_scratch(const std::string& dir) {
  for (const char* name : {"/out", "/err"}) ::unlink((dir + name).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

// When there are pieces they are sent instead of `query`, with the pause between them but not
// before the first. A half close ends the sending side only, so the reply can still be read.
void send_query(int fd, const std::string& query, const QueryOptions& o) {
  if (o.pieces.empty()) {
    send_bytes(fd, query);
  } else {
    for (std::size_t i = 0; i < o.pieces.size(); ++i) {
      if (i > 0 && o.pause_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms));
      send_bytes(fd, o.pieces[i]);
    }
  }
  if (o.half_close) ::shutdown(fd, SHUT_WR);
}

// A failed connect comes back as reply text, so it shows up in a test's comparison.
std::string finger_query(int port, const std::string& query, const QueryOptions& o) {
  int fd = connect_loopback(port, o.family);
  if (fd < 0) return "<connect failed>";
  send_query(fd, query, o);
  std::string reply = read_reply(fd, o.timeout_seconds);
  ::close(fd);
  return reply;
}

// ---- tapperd on a port

FingerServer::FingerServer(std::string program, std::vector<std::string> args, std::string cwd)
    : program_(std::move(program)),
      args_(std::move(args)),
      cwd_(std::move(cwd)),
      scratch_(scratch_directory()) {}

FingerServer::~FingerServer() {
  stop();
  remove_scratch(scratch_);
}

// The port option goes ahead of the server's own arguments: port 7979 gives "-s 7979" and then
// args_. Without the option port_ is still recorded, since wait_listening needs to know which port
// to look for.
bool FingerServer::spawn(int port, bool with_port_option) {
  ChildOptions o;
  o.argv = {program_};
  if (with_port_option) o.argv.insert(o.argv.end(), {"-s", std::to_string(port)});
  o.argv.insert(o.argv.end(), args_.begin(), args_.end());
  o.cwd = cwd_;
  o.descriptors = {{1, Descriptor::file(scratch_ + "/out")},
                   {2, Descriptor::file(scratch_ + "/err")}};
  o.max_files = max_files_;
  child_ = std::make_unique<Child>(o);
  port_ = port;
  return true;
}

// Polls every 5 ms for up to 10 seconds, asking about the child's own pid, so another process
// holding the port does not count as success. No connection is made, so the server sees no extra
// caller.
bool FingerServer::wait_listening() {
  auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (clock_type::now() < deadline) {
    if (!running()) return false;  // another test may have taken the port just now
    if (process_listens(child_->pid(), port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// With port 0 a free port is picked before the server binds it, and something else may take it in
// between; each of the five attempts therefore picks anew. A port the caller named gets a single
// attempt.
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

// Gives -1 both when nothing was started and when the server is still running at the timeout.
int FingerServer::wait_exit(int timeout_seconds) {
  if (!child_) return -1;
  return child_->wait(timeout_seconds) ? child_->status() : -1;
}

// The Child object is kept after the kill, so wait_exit can still be asked about it.
void FingerServer::stop() {
  if (child_) child_->stop(SIGKILL);
}

std::string FingerServer::out() const { return read_file(scratch_ + "/out"); }
std::string FingerServer::err() const { return read_file(scratch_ + "/err"); }

// ---- tapperdi on one connection

InetdResult inetd_exchange(const std::string& program, const std::vector<std::string>& args,
                           const std::string& query, const InetdOptions& o) {
  InetdResult result;
  Connection c = connect_pair(o.query.family);
  if (c.caller < 0 || c.accepted < 0) {
    if (c.caller >= 0) ::close(c.caller);
    if (c.accepted >= 0) ::close(c.accepted);
    result.reply = "<listen failed>";
    return result;
  }
  const std::string scratch = scratch_directory();
  ChildOptions co;
  co.argv = argv_of(program, args);
  co.cwd = o.cwd;
  // The connection is placed on standard input only for descriptor 0; for a number above 2
  // standard input is null and the connection goes to that number below.
  co.descriptors[0] = o.descriptor == 0 ? Descriptor::inherit(c.accepted) : Descriptor::null();
  co.descriptors[1] =
      o.streams_on_socket ? Descriptor::inherit(c.accepted) : Descriptor::file(scratch + "/out");
  // With the streams on the socket no scratch files are made, and `out` and `err` come back empty
  // because read_file gives an empty string for a missing file.
  co.descriptors[2] =
      o.streams_on_socket ? Descriptor::inherit(c.accepted) : Descriptor::file(scratch + "/err");
  if (o.descriptor > 2) co.descriptors[o.descriptor] = Descriptor::inherit(c.accepted);
  {
    // The parent's copy of the accepted end must be closed before reading, or the caller would see
    // no end of file when the server exits. The caller's end is closed before the wait, so a
    // server waiting for its caller to hang up can finish.
    Child child(co);
    ::close(c.accepted);
    send_query(c.caller, query, o.query);
    result.reply = read_reply(c.caller, o.query.timeout_seconds);
    ::close(c.caller);
    child.wait(o.query.timeout_seconds);
    // Ends a server that outlasted the wait, before its status and signal are collected.
    child.stop(SIGKILL);
    result.status = child.status();
    result.signal = child.signal();
  }
  result.out = read_file(scratch + "/out");
  result.err = read_file(scratch + "/err");
  remove_scratch(scratch);
  return result;
}

InetdResult run_on_socket_pair(const std::string& program, const std::vector<std::string>& args,
                               const std::string& query, const std::string& cwd, int max_files) {
  InetdResult r;
  int sv[2];
  // Close-on-exec keeps sv[0] out of the program; a copy held there would stop it from seeing the
  // caller's end close.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return r;
  ChildOptions o;
  o.argv = argv_of(program, args);
  o.cwd = cwd;
  o.setenv = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs descriptors too
  o.descriptors = {{0, Descriptor::inherit(sv[1])}, {2, Descriptor::pipe()}};
  o.max_files = max_files;
  Child child(o);
  ::close(sv[1]);
  send_bytes(sv[0], query);
  r.reply = read_reply(sv[0], 30);
  child.communicate("", 30);
  r.err = child.output(2);
  ::close(sv[0]);
  child.wait(30);
  child.stop(SIGKILL);
  r.status = child.status();
  r.signal = child.signal();
  return r;
}

InheritedConnection::InheritedConnection(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& cwd) {
  // The small receive buffer fills quickly when the caller does not read, so a long reply soon
  // holds up the server's writes.
  Connection c = connect_pair(Family::v4, 4096);
  caller_ = c.caller;
  // On failure child_ stays empty, and a caller's end that did open is left for the destructor to
  // close.
  if (c.caller < 0 || c.accepted < 0) {
    if (c.accepted >= 0) ::close(c.accepted);
    return;
  }
  err_path_ = cwd + "/tapperdi.err";
  ChildOptions o;
  o.argv = argv_of(program, args);
  o.cwd = cwd;
  o.descriptors = {{0, Descriptor::inherit(c.accepted)}, {2, Descriptor::file(err_path_)}};
  child_ = std::make_unique<Child>(o);
  ::close(c.accepted);
}

InheritedConnection::~InheritedConnection() {
  child_.reset();
  if (caller_ >= 0) ::close(caller_);
}

// Setting -1 makes a second call, or the destructor, do nothing instead of closing a descriptor
// number that may since have been reused.
void InheritedConnection::close_caller() {
  if (caller_ >= 0) ::close(caller_);
  caller_ = -1;
}

// Unlike close_caller, this makes the server meet a connection error rather than an orderly end of
// file.
void InheritedConnection::reset_caller() {
  if (caller_ >= 0) close_with_reset(caller_);
  caller_ = -1;
}

std::string InheritedConnection::err() const { return read_file(err_path_); }

// ---- tapperdi under inetd

std::unique_ptr<Daemon> start_private_inetd(const std::string& inetd, const std::string& dir,
                                            const std::string& program,
                                            const std::vector<std::string>& args, int* port) {
  const passwd* me = ::getpwuid(::getuid());
  const std::string user = me ? me->pw_name : "root";
  const std::string conf = dir + "/inetd.conf";
  // Called with each port tried, it rewrites the configuration for that port. The temporary stream
  // is closed at the end of its statement, so the file is complete before inetd starts.
  auto argv_for = [&](int p) {
    // "tapperdi" is the program's argv[0], and the arguments follow separated by spaces, so one
    // containing a space would reach the program as two. The high nowait and -R limits keep inetd
    // from suspending the service when a test connects many times a minute.
    std::string line = "127.0.0.1:" + std::to_string(p) + " stream tcp nowait.100000 " + user +
                       " " + program + " tapperdi";
    for (const auto& a : args) line += " " + a;
    std::ofstream(conf, std::ios::binary | std::ios::trunc) << line << "\n";
    return std::vector<std::string>{inetd, "-i", "-R", "1000000", conf};
  };
  return start_on_free_port(Family::v4, argv_for, dir + "/inetd.out", port);
}

std::string server_under_test(const char* variable, const char* built) {
  // A variable that is set but empty counts as unset.
  const char* other = std::getenv(variable);
  return other && *other ? other : built;
}
