// What the code under test writes to its standard error, in process: descriptor 2
// goes to a temporary file while the capture lives.
#pragma once

#include <string>

class StderrCapture {
 public:
  StderrCapture();   // from now on, descriptor 2 goes to the capture
  ~StderrCapture();  // descriptor 2 is put back
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Everything written to descriptor 2 since the capture began.
  std::string text() const;

 private:
  int saved_ = -1;  // the test's own descriptor 2
  int file_ = -1;   // the capture's file
};
