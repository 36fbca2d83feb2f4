// Exit statuses of tapperd and tapperdi.
#pragma once

enum ExitStatus {
  kExitOk = 0,           // tapperd: "Quit" answered; tapperdi: the query answered
  kExitUsage = 1,        // usage screen shown, or the log file cannot be opened at start
  kExitSocket = 2,       // the listening socket cannot be created
  kExitBind = 3,         // the listening socket cannot be bound
  kExitListen = 4,       // listen fails
  kExitAccept = 5,       // accept fails
  kExitRecv = 6,         // receiving the query fails
  kExitDescriptors = 7,  // tapperd: the descriptor limit is below what it needs to serve
  kExitNoService = -1,   // no services database entry for the service and protocol
};
