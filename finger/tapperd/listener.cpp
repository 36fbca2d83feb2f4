// tapperd, the standalone build: its texts and options, and run_listener, which
// opens the listening socket and turns the waiting room (waitingroom.h) until "Quit"
// is asked for from the local machine, or a stop signal comes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/commands/command.h"
#include "platform/console/console.h"
#include "platform/lookups/lookup.h"
#include "platform/sockets/descriptors.h"
#include "platform/sockets/poll.h"
#include "platform/sockets/socket.h"
#include "shared/banner.h"
#include "shared/build.h"
#include "shared/exit_status.h"
#include "shared/options.h"
#include "tapperd/waitingroom.h"

namespace {

constexpr int kBacklog = 128;

const option_row kOptions[] = {
    kHelpOption,
    {"-s", option_kind::service, "\033[1;31mError:  Missing service name!\n\n"},
    {"-p", option_kind::protocol, "\033[1;31mError:  Missing protocol!\n"},
    kLogOption,
    kBeepOption,
};

// A start-up call failed: the system's text behind `label`, then `message`, and the
// server ends with `status`. A bind refused for want of the right to a port below 1024
// (`port`, else 0) says which right it needs.
[[noreturn]] void fail(const char* label, const char* message, int status, uint16_t port = 0) {
  const int err = errno;
  console_system_error(label);
  console_write(2, message);
  if (port) hint_if_port_needs_right(err, port);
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

// Below the floor (waitingroom.h) the server would take callers it cannot serve: it
// does not start, and says what to raise.
void need_descriptors(long limit) {
  // Besides those open now: the listening socket and the room's event set.
  const long needed = kDescriptorFloor + open_descriptors() + 2;
  if (limit >= needed) return;
  const std::string have = std::to_string(limit), want = std::to_string(needed);
  console_write(2, "Error: The limit of open files is " + have + ", and tapperd needs " + want +
                       "!\nRaise the limit (ulimit -n " + want + ", or LimitNOFILE=" + want +
                       " in tapperd's systemd unit) and start tapperd again.\n");
  std::exit(kExitDescriptors);
}

[[noreturn]] void run_listener(const server_options& o) {
  become_commands_reaper();  // what a command leaves comes up here, and is ended
  uint16_t port = listening_port(o);
  const long limit = raise_descriptor_limit();  // the room is sized from what there is
  need_descriptors(limit);
  int fd = tcp_socket();
  if (fd < 0) fail("Socket()", "Error getting a socket!\n", kExitSocket);
  if (bind_any(fd, port) < 0) fail("Bind()", "Error binding a socket!\n", kExitBind, port);
  if (listen_on(fd, kBacklog) != 0)
    fail("Listen()", "Error listening for a connection!\n", kExitListen);
  catch_stop_signals(fd);
  // The room's size comes from the descriptors left (less the event set's); the
  // lookups, made for that many connections, take theirs from the room's reserve.
  // Without them, each caller's name is given up at once ("-Unknown-").
  const room_limits limits = room_for(limit - open_descriptors() - 1);
  std::unique_ptr<name_lookups> lookups = o.logging ? start_name_lookups(limits.capacity) : nullptr;
  // The waiting room is large: not on the stack.
  static waiting_room room(o, fd, limits, lookups.get());
  // The event set's descriptor is one that waiting for callers needs: without it, no
  // caller could ever be made to wait for its query.
  if (!room.open()) fail("Accept()", "Error accepting a connection!\n", kExitAccept);
  for (;;) {
    turn_result r = room.turn();
    switch (r.outcome) {
      case turn_result::what::going_on:
        continue;
      case turn_result::what::quit:
        print_status("\033[0;37m Server ended successfully\n");
        std::exit(kExitOk);
      case turn_result::what::stopped:
        std::exit(kExitOk);
      case turn_result::what::failed:
        std::exit(r.status);
    }
  }
}

}  // namespace

const BuildInfo kBuild = {
    "tapperd",
    FINGER_BANNER("Tapperd", "SERVER"),
    "\033[1;37mUSAGE:  tapperd\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] "
    "[-b]\r\n\n"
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
