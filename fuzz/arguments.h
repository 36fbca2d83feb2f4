// An argument list made from fuzz input, for the option scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The input split at NUL bytes into the arguments after `program`; every '/' is
// made '_', so no argument can name a file outside the current directory.
class fuzz_arguments {
 public:
  fuzz_arguments(const char* program, const uint8_t* data, std::size_t size);
  int argc() const { return int(args_.size()); }
  char** argv() { return argv_.data(); }  // argv[argc] is a null pointer

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};
