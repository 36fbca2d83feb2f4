// The scan and its read-ahead.
#include "scan.h"

#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "config/text.h"
#include "userfile.h"

namespace {

// The records one scan has read ahead.
struct UserRun {
  unsigned char bytes[kRunRecords * kUserRecordSize];  // records first, first + 1, ...
  int32_t first = 0;     // record number of bytes[0]; 0 while nothing has been read
  std::size_t held = 0;  // bytes the read brought in (fewer at the end of the file)
};

// As getauser(n), the record taken from `run`; when record n is not in the run, the
// run is read again from record n on. A record past the end reads as zeros.
void take_from_run(int32_t n, UserRun& run) {
  int64_t at = (int64_t(n) - run.first) * kUserRecordSize;
  if (run.first == 0 || at < 0 || at >= int64_t(sizeof run.bytes)) {
    run.held = read_user_records(n, run.bytes, sizeof run.bytes);
    run.first = n;
    at = 0;
  }
  std::size_t from = std::size_t(at);
  take_user(run.bytes + from, from < run.held ? run.held - from : 0);
}

}  // namespace

bool is_sysop(const char* name) { return same_text_ignoring_case(name, config.sysop); }

void for_each_user(const std::function<void()>& process) {
  UserRun run;  // this scan's read-ahead
  for (int32_t i = 1; i <= NumUsers; ++i) {
    take_from_run(i, run);
    if (is_sysop(user.name)) {
      if (++i > NumUsers) break;
      take_from_run(i, run);
    }
    process();
  }
}
