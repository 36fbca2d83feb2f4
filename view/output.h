// Where orvview's renderings go: standard output in the program, memory in the tests
// and the fuzz target; and the buffer the renderings gather their bytes in, so that
// the output is written in large pieces and not a call per tag or character.
#pragma once

#include <cstddef>
#include <cstring>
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

// Bytes on their way to an Output: written to it once the buffer is full, and
// whenever flush() is called (a rendering does at the end of each file and page).
class OutputBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  explicit OutputBuffer(Output& out) : out_(out) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { flush(); }

  // Room for at least `n` bytes (at most kSize) at the end: written into, then
  // given back with commit(the end of what was written).
  char* room(std::size_t n) {
    if (kSize - used_ < n) flush();
    return data_ + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - data_); }
  // The bytes left over for room() to give without a flush.
  std::size_t space() const { return kSize - used_; }

  void put(std::string_view text) {
    if (text.size() > kSize - used_) {
      flush();
      if (text.size() > kSize) return out_.write(text.data(), text.size());
    }
    std::memcpy(data_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void flush() {
    if (used_ > 0) out_.write(data_, used_);
    used_ = 0;
  }

 private:
  Output& out_;
  std::size_t used_ = 0;
  char data_[kSize];
};
