// tapperdi, the inetd build: its texts and options, and run_inetd_query, which names
// the caller at the remote end of the connection inetd hands over and answers its one
// query.
#include <cstdlib>

#include "platform/commands/command.h"
#include "platform/console/beep.h"
#include "platform/console/console.h"
#include "platform/sockets/socket.h"
#include "shared/banner.h"
#include "shared/build.h"
#include "shared/exit_status.h"
#include "shared/options.h"
#include "tapperdi/answer.h"

namespace {

constexpr int kLingerSeconds = 10;

const option_row kOptions[] = {
    kHelpOption,
    {"-s", option_kind::socket_number, "\033[1;31mError: socket number not specified!\n"},
    kLogOption,
    {"-u", option_kind::usr_path, "\033[1;31mError: .USR path not specified!\n"},
    kBeepOption,
};

// The caller at the remote end of the connection; while logging, the linger and the
// reverse lookup too.
peer_info inetd_peer(int socket, bool logging) {
  peer_info peer;
  if (logging && set_linger(socket, kLingerSeconds) < 0)
    console_system_error("setsockopt(SO_LINGER)");
  if (!remote_address(socket, &peer.address)) {  // also a socket of another family
    if (logging) console_system_error("getsockname()");
    peer.address = net_address{};  // shown as 0.0.0.0
  }
  address_text(peer.address, peer.address_text, sizeof peer.address_text);
  if (logging) peer.has_host_name = reverse_lookup(peer.address, &peer.host_name);
  return peer;
}

[[noreturn]] void run_inetd_query(const server_options& o) {
  become_commands_reaper();  // what a command leaves comes up here, and is ended
  // The number inetd passed is our descriptor of the connection as it stands.
  int socket = o.inetd_socket;
  if (o.beep) beep_three_tones(true);  // the connection is taken
  query_result r = serve_query(socket, o, inetd_peer(socket, o.logging));
  if (r.outcome != query_outcome::answered) hint_if_not_a_connection(socket);
  std::exit(r.outcome == query_outcome::answered ? kExitOk : kExitRecv);
}

}  // namespace

const BuildInfo kBuild = {
    "tapperdi",
    FINGER_BANNER("Tapperdi", "INETD"),
    "\033[1;37mUSAGE:  tapperdi\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] "
    "[-b]\r\n\n"
    "\033[1;33m-?\033[0;37m - Help screen (your looking at it!)\r\n"
    "\033[1;33m-s\033[0;37m - Socket passed from inetd.\r\n"
    "\033[1;33m-u\033[0;37m - Path to the .USR files.\r\n"
    "\033[1;33m-l\033[0;37m - Log output to file.\r\n"
    "\033[1;33m-b\033[0;37m - Beep each time somebody fingers ya.\r\n"
    "\033[0;37m",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
    true,
};

void serve(const server_options& options) { run_inetd_query(options); }
