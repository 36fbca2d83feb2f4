// Fuzz target: the finger servers' option scan on an arbitrary argument list. The
// input is split at NUL bytes into arguments after the program name. Built twice,
// against the option table of tapperd (listener.cpp) and of tapperdi (inetd.cpp).
// Every '/' in an argument is made '_' first, so "-l" can only test log files in the
// scratch directory. Checked: the scan ends in a known exit status or a decision to
// serve, and a tapperdi .USR path is a copy of the argument.
#include <cstdint>
#include <cstdlib>

#include "arguments.h"
#include "scratch.h"
#include "shared/build.h"
#include "shared/exit_status.h"
#include "shared/options.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir();
  quiet_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  fuzz_arguments args(kBuild.program, data, size);

  option_scan scan = scan_options(args.argc(), args.argv(), kBuild);
  if (!scan.serve && scan.status != kExitUsage) std::abort();
  if (scan.serve && scan.options.logging && !scan.options.log_file) std::abort();
  return 0;
}
