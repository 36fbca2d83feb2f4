// Fuzz target: orvstats' command line. The input is split at NUL bytes into the
// arguments after the program name, and the program's main runs in-process on a
// small fixed BBS (three user records): flags, the "@" file name, then the reports
// the flags chose. Every '/' in an argument is made '_' first, so an "@" name stays
// inside the scratch directory. The usage screen and the end of a run leave through
// normal_end, which the link (--wrap) turns into a jump back here; a run that ends
// abnormally ends the fuzzer and is reported.
#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "config/namefiles.h"
#include "run.h"
#include "arguments.h"
#include "scratch.h"

int orvstats_main(int argc, char** argv);  // stats/main.cpp, renamed for this target

namespace {

std::jmp_buf run_ended;

}  // namespace

extern "C" [[noreturn]] void __wrap__Z10normal_endi(int) { std::longjmp(run_ended, 1); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_stdout();
  scratch_scope in_scratch;
  ::mkdir("system", 0755);
  scratch_write("ORVSTATS.CFG", "SYSOP Joe Sysop\nAPATH .\n");
  scratch_write("system/Computer.", "PC compatible\nAmiga\n");
  scratch_write("system/groups.", "NAME Sysops\nNUMBER 100\n");
  std::string users(3 * 1266, '\0');
  std::memcpy(&users[0], "Joe Sysop", 9);
  std::memcpy(&users[1266], "Alice", 5);
  std::memcpy(&users[2532], "Bob", 3);
  users[1266 + 586] = 7;  // numcalls
  scratch_write("users.", users);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  fuzz_arguments args("orvstats", data, size);

  std::memset(cp, 0, sizeof cp);
  std::memset(grp, 0, sizeof grp);
  Wants = 0;
  ConfigFile = "ORVSTATS.CFG";
  if (setjmp(run_ended) == 0) orvstats_main(args.argc(), args.argv());
  if (Wants & ~kAllReports) __builtin_trap();  // only bits 0..14 are ever set
  return 0;
}
