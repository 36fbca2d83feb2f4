// Program entry of tapperd and tapperdi: banner, option scan, then the build's
// serving phase (listener.cpp or inetd.cpp).
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/sockets/socket.h"
#include "shared/build.h"
#include "shared/options.h"

int main(int argc, char** argv) {
  ignore_write_signals();
  console_setup(kBuild.quiet_on_sockets ? kBuild.program : nullptr);
  console_screen(kBuild.banner);
  option_scan scan = scan_options(argc, argv, kBuild);
  if (!scan.serve) std::exit(scan.status);
  serve(scan.options);
}
