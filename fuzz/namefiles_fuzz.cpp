// Fuzz target: the two name-file readers on arbitrary file bytes. The input is
// written as both system/Computer. and system/groups. under the BBS directory, and
// both readers run. Each must return a row number inside its 20-row table (-1 for
// none) and leave every name it stored terminated within its 64 bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/namefiles.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir();
  ::mkdir((scratch_dir() + "/system").c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  scratch_write("system/Computer.", data, size);
  scratch_write("system/groups.", data, size);
  std::memset(&config, 0, sizeof config);
  std::strcpy(config.apath, ".");
  std::memset(cp, 0, sizeof cp);
  std::memset(grp, 0, sizeof grp);

  int last_type = GetComputerNames();
  if (last_type < -1 || last_type >= kNameRows) std::abort();
  int last_group = GetGroupNames();
  if (last_group < -1 || last_group >= kNameRows) std::abort();
  for (int i = 0; i < kNameRows; ++i) {
    if (!std::memchr(cp[i].Type, '\0', sizeof cp[i].Type)) std::abort();
    if (!std::memchr(grp[i].Name, '\0', sizeof grp[i].Name)) std::abort();
  }
  return 0;
}
