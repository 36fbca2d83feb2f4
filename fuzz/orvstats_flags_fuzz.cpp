// Fuzz target: orvstats' command line. The input is split at NUL bytes into the
// arguments after the program name, and the whole program (orvstats_main) runs
// in-process on a small fixed BBS (three user records): flags, the "@" file name,
// then the reports the flags chose. Every '/' in an argument is made '_' first, so
// an "@" name stays inside the scratch directory. The usage screen and the end of a
// run return here with the exit status, which must be 0, or 2 when an argument or
// flag was not understood (the board's user file is always there); a run that ends
// abnormally ends the fuzzer and is reported.
#include <cstdint>
#include <cstdlib>

#include "arguments.h"
#include "board.h"
#include "command.h"
#include "exit_status.h"
#include "run.h"
#include "scratch.h"
#include "userrecord.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_stdout();
  write_board("SYSOP Joe Sysop\nAPATH .\n", "PC compatible\nAmiga\n", "NAME Sysops\nNUMBER 100\n",
              UserRecord().name("Joe Sysop").bytes() +
                  UserRecord().name("Alice").numcalls(7).bytes() +
                  UserRecord().name("Bob").bytes());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  fuzz_arguments args("orvstats", data, size);
  fresh_run();
  int status = orvstats_main(args.argc(), args.argv());
  if (status != kExitOk && status != kExitNotUnderstood) std::abort();
  if (Wants & ~kAllReports) __builtin_trap();  // only bits 0..14 are ever set
  return 0;
}
