// Where orvview's renderings go: standard output in the program, memory in the tests
// and the fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Output {
 public:
  virtual ~Output() = default;
  virtual void write(const char* data, std::size_t len) = 0;
  void put(std::string_view text) { write(text.data(), text.size()); }
};

// Collects everything written, for the tests and the fuzz target.
class StringOutput : public Output {
 public:
  void write(const char* data, std::size_t len) override { text.append(data, len); }
  std::string text;
};
