// Argument lists from fuzz input (arguments.h).
#include "arguments.h"

// Cuts the input at NULs and at its end, so empty input still gives one empty argument.
fuzz_arguments::fuzz_arguments(const char* program, const uint8_t* data, std::size_t size) {
  args_.emplace_back(program);
  std::string arg;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      args_.push_back(arg);
      arg.clear();
    } else {
      arg += data[i] == '/' ? '_' : char(data[i]);
    }
  }
  // Pointers are taken only once args_ has stopped growing, since a reallocation could move the
  // characters.
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}
