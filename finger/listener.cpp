// tapperd, the standalone build: its texts and options, run_listener and its peer
// step. It answers one connection after another until "Quit" is asked for from the
// local machine.
#include <cstdlib>
#include <cstring>
#include <string>

#include "banner.h"
#include "build.h"
#include "exit_status.h"
#include "options.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "query.h"

namespace {

constexpr int kBacklog = 128;

const option_row kOptions[] = {
    {"-?", option_kind::help, nullptr},
    {"-s", option_kind::service, "\033[1;31mError:  Missing service name!\n\n"},
    {"-p", option_kind::protocol, "\033[1;31mError:  Missing protocol!\n"},
    {"-l", option_kind::log_file, "\033[1;31mError: logfile not specified!\n"},
    {"-b", option_kind::beep, nullptr},
};

net_address g_caller;  // the caller of the connection being answered, as accept gave it

void listener_peer_step(int, bool logging, peer_info* peer) {
  peer->address = g_caller;
  address_text(g_caller, peer->address_text, sizeof peer->address_text);
  if (logging) peer->has_host_name = reverse_lookup(g_caller, &peer->host_name);
}

[[noreturn]] void fail(const char* label, const char* message, int status) {
  console_system_error(label);
  console_write(2, message);
  std::exit(status);
}

uint16_t listening_port(const server_options& o) {
  if (o.service[0] >= '0' && o.service[0] <= '9') {
    uint32_t n = 0;
    for (const char* p = o.service; *p >= '0' && *p <= '9'; ++p) n = (n * 10 + (*p - '0')) & 0xFFFF;
    return static_cast<uint16_t>(n);
  }
  uint16_t port = 0;
  if (!service_port(o.service, o.protocol, &port)) {
    std::string m = "Error:  Service ";
    m += o.service;
    m += " is not available!\n";
    console_write(2, m);
    std::exit(kExitNoService);
  }
  return port;
}

[[noreturn]] void run_listener(const server_options& o) {
  uint16_t port = listening_port(o);
  int fd = tcp_socket();
  if (fd < 0) fail("Socket()", "Error getting a socket!\n", kExitSocket);
  if (bind_any(fd, port) < 0) {
    console_system_error("Bind()");
    console_write(2, "Error binding a socket!\n");
    close_socket(fd);
    std::exit(kExitBind);
  }
  for (;;) {
    if (listen_on(fd, kBacklog) != 0) fail("Listen()", "Error listening for a connection!\n", kExitListen);
    int c = accept_caller(fd, &g_caller);
    if (c < 0) fail("Accept()", "Error accepting a connection!\n", kExitAccept);
    query_result r = serve_query(c, o, listener_peer_step);
    close_socket(c);
    if (r.outcome == query_outcome::receive_failed) std::exit(kExitRecv);
    // Only the local machine may stop the server; anyone else just gets the reply.
    if (r.file_name == "Quit.USR" && is_loopback(g_caller)) {
      close_socket(fd);
      print_status("\033[0;37m Server ended successfully\n");
      std::exit(kExitOk);
    }
  }
}

}  // namespace

const BuildInfo kBuild = {
    "tapperd",
    FINGER_BANNER("Tapperd", "SERVER"),
    "\033[1;37mUSAGE:  tapperd\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] [-b]\r\n\n"
    "\033[1;33m-?\033[0;37m - Help screen (your looking at it!)\r\n"
    "\033[1;33m-s\033[0;37m - The Port # or Service name to bind to.\r\n"
    "\033[1;33m-p\033[0;37m - Protocol to use TCP or UDT.\r\n"
    "\033[1;33m-l\033[0;37m - Log output to file.\r\n"
    "\033[1;33m-b\033[0;37m - Beep each time somebody fingers ya.\r\n"
    "\033[0;37m",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
    false,
};

void serve(const server_options& options) { run_listener(options); }
