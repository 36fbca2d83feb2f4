// What the test process itself writes to one of its descriptors, for in-process
// tests of code that writes to standard error directly (orvstats' console writes to
// descriptor 2 with write, past any stream): while a capture lives, the descriptor
// leads to a file of the capture's own.
#pragma once

#include <string>

class CapturedOutput {
 public:
  // From now on, what is written to `fd` (by default 2, standard error) is kept.
  // Throws std::runtime_error when the descriptor cannot be redirected.
  explicit CapturedOutput(int fd = 2);
  ~CapturedOutput();  // gives the descriptor back, if text() has not
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Gives the descriptor back and returns everything written to it meanwhile.
  std::string text();

 private:
  void restore();
  int fd_;
  int saved_ = -1;  // the descriptor as it was; -1 once given back
  int file_ = -1;   // where the writes go
};
