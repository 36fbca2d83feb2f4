// The orvstats targets' board (board.h).
#include "board.h"

#include <sys/stat.h>

#include <cstring>

#include "config/namefiles.h"
#include "run.h"
#include "scratch.h"

// Writes the board's files and, separately, resets the program's globals; fresh_run leaves the
// files alone.
void write_board(const char* config, const char* computers, const char* groups,
                 const std::string& users) {
  // Comes first and lasts to the end of the function, because every path below is relative.
  scratch_scope in_scratch;
  ::mkdir("system", 0755);
  scratch_write("ORVSTATS.CFG", config);
  scratch_write("system/Computer.", computers);
  scratch_write("system/groups.", groups);
  scratch_write("users.", users);
}

void fresh_run() {
  std::memset(cp, 0, sizeof cp);
  std::memset(grp, 0, sizeof grp);
  Wants = 0;
  ConfigFile = "ORVSTATS.CFG";
}
