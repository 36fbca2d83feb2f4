// The scratch directory of a fuzzing process (scratch.h).
#include "scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Null until the first scratch_dir(); never deleted, so remove_root can still read it at exit.
std::string* root = nullptr;

void remove_root() {
  if (!root) return;
  // With an error_code, a failed removal is dropped instead of throwing out of an exit handler,
  // which would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(*root, ignored);
}

}  // namespace

const std::string& scratch_dir() {
  if (!root) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = new std::string(pattern);
    std::atexit(remove_root);
  }
  return *root;
}

// "." must be opened before the chdir, or the destructor would return to the scratch directory
// itself.
scratch_scope::scratch_scope() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || ::chdir(scratch_dir().c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
}

scratch_scope::~scratch_scope() {
  if (::fchdir(previous_) != 0) std::abort();
  ::close(previous_);
}

void scratch_write(const char* name, const uint8_t* data, std::size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(name);
    std::abort();
  }
  // write may accept only part: if 6 of 10 bytes go out, the next pass sends 4 from data + 6. With
  // size 0 data is not touched, so it may be null, and the file ends up empty.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      std::perror(name);
      std::abort();
    }
    done += std::size_t(n);
  }
  ::close(fd);
}

void scratch_write(const char* name, const std::string& text) {
  scratch_write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void quiet_stdout() {
  // Text already buffered goes to the old output before descriptor 1 is replaced.
  std::fflush(stdout);
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
}
