// Exit statuses of orvstats.
#pragma once

enum ExitStatus {
  kExitOk = 0,             // the reports asked for were written, or the usage screen was asked for
  kExitNoUserFile = 1,     // the user file cannot be opened: nothing written
  kExitNotUnderstood = 2,  // an argument or flag was not understood (after the reports asked for)
  kExitAbnormal = 3,       // abnormal end: a report file cannot be made, a name file is missing
};
