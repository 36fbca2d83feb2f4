// The one scan over the user file that every report makes: records 1..NumUsers in
// order, each taken into `user` as getauser would read it, but from runs of records
// read ahead (getauser_from), with the sysop skip. When the record just read bears
// the configured sysop's name (any case), the following record is processed in its
// place without its own name being tested, and the scan goes on after it; when the
// sysop's record is the last, nothing is processed in its place.
#pragma once

#include <cstdint>

#include "config/config.h"
#include "userfile.h"

// True when `name` equals config.sysop, ignoring ASCII case.
bool is_sysop(const char* name);

// Calls process() once per processed record, with that record in `user`.
template <typename Process>
void for_each_user(Process&& process) {
  UserRun run;  // this scan's read-ahead
  for (int32_t i = 1; i <= NumUsers; ++i) {
    getauser_from(i, run);
    if (is_sysop(user.name)) {
      if (++i > NumUsers) break;
      getauser_from(i, run);
    }
    process();
  }
}
