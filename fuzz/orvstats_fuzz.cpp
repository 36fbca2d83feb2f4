// Fuzz target: a whole "orvstats -*" run on arbitrary user-file bytes: records of
// any content, a file of any length (a trailing partial record included). The
// configuration and the two name files are fixed; the input is users. in the BBS
// directory. The fifteen reports run in-process, in order, as the program runs them;
// afterwards each of the fifteen report files must exist and hold its page.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/namefiles.h"
#include "platform/dosfs.h"
#include "run.h"
#include "scratch.h"
#include "userfile.h"

namespace {

const char* const kReportFiles[] = {"TTDK.TXT", "TTDN.TXT", "TTUK.TXT", "TTUN.TXT", "TTCL.TXT",
                                    "TTMP.TXT", "TTTL.TXT", "CLBD.TXT", "TTMS.TXT", "TWIT.TXT",
                                    "BDAY.TXT", "COMP.TXT", "UGRP.TXT", "ULST.TXT", "DOBB.TXT"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_stdout();
  scratch_scope in_scratch;
  ::mkdir("system", 0755);
  scratch_write("ORVSTATS.CFG", "SYSOP Joe Sysop\nBBSNAME Fuzz Board\nAPATH .\n");
  scratch_write("system/Computer.", "PC compatible\nAmiga\n\nAtari ST\n");
  scratch_write("system/groups.", "NAME Sysops\nNUMBER 100\nNAME New Users\nNUMBER 5\n"
                                  "NUMBER -1\nNAME Twits\nNUMBER 65537\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  scratch_write("users.", data, size);
  for (const char* f : kReportFiles) ::unlink(f);
  // As in a fresh process.
  std::memset(cp, 0, sizeof cp);
  std::memset(grp, 0, sizeof grp);
  Wants = kAllReports;
  ConfigFile = "ORVSTATS.CFG";

  premain();
  intro();
  dos_close(users);

  for (const char* f : kReportFiles) {
    struct stat st;
    if (::stat(f, &st) != 0 || st.st_size == 0) std::abort();  // a report not written
  }
  return 0;
}
