// Fuzz target: a whole "orvstats -*" run on arbitrary user-file bytes: records of
// any content, a file of any length (a trailing partial record included). The
// configuration and the two name files are fixed; the input is users. in the BBS
// directory. The program (orvstats_main) runs in-process and makes the fifteen
// reports in order; afterwards each of the fifteen report files must exist and hold
// its page.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "board.h"
#include "command.h"
#include "scratch.h"

namespace {

const char* const kReportFiles[] = {"TTDK.TXT", "TTDN.TXT", "TTUK.TXT", "TTUN.TXT", "TTCL.TXT",
                                    "TTMP.TXT", "TTTL.TXT", "CLBD.TXT", "TTMS.TXT", "TWIT.TXT",
                                    "BDAY.TXT", "COMP.TXT", "UGRP.TXT", "ULST.TXT", "DOBB.TXT"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_stdout();
  write_board("SYSOP Joe Sysop\nBBSNAME Fuzz Board\nAPATH .\n",
              "PC compatible\nAmiga\n\nAtari ST\n",
              "NAME Sysops\nNUMBER 100\nNAME New Users\nNUMBER 5\n"
              "NUMBER -1\nNAME Twits\nNUMBER 65537\n",
              "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  scratch_write("users.", data, size);
  for (const char* f : kReportFiles) ::unlink(f);
  fresh_run();
  char program[] = "orvstats", all[] = "-*";
  char* argv[] = {program, all, nullptr};
  if (orvstats_main(2, argv) != 0) std::abort();

  for (const char* f : kReportFiles) {
    struct stat st;
    if (::stat(f, &st) != 0 || st.st_size == 0) std::abort();  // a report not written
  }
  return 0;
}
