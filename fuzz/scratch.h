// A scratch directory for one fuzzing process: made under $TMPDIR (or /tmp) the
// first time it is asked for and removed with what it holds when the process ends.
// While one input runs it is the current directory (scratch_scope); libFuzzer's own
// paths (corpus, crash files) stay relative to the directory the fuzzer started in.
// Each input is written into it as the file the code under test reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the scratch directory (once); returns its absolute path.
const std::string& scratch_dir();

// Enters the scratch directory for its lifetime, then goes back.
class scratch_scope {
 public:
  scratch_scope();
  ~scratch_scope();
  scratch_scope(const scratch_scope&) = delete;
  scratch_scope& operator=(const scratch_scope&) = delete;

 private:
  int previous_;  // descriptor of the directory to go back to
};

// Writes `size` bytes to `name` (relative to the scratch directory), replacing it.
void scratch_write(const char* name, const uint8_t* data, std::size_t size);
void scratch_write(const char* name, const std::string& text);

// Sends standard output to /dev/null, so banners and status lines of the code under
// test do not flood the fuzzer's console (standard error stays).
void quiet_stdout();
