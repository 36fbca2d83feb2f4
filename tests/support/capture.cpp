/*
 * Diverts a descriptor into an unlinked temporary file with dup2, then puts the saved duplicate
 * back before the file is read.
 */
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

CapturedOutput::CapturedOutput(int fd) : fd_(fd) {
  std::fflush(nullptr);  // what streams hold so far belongs to the time before
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvex-capture-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  file_ = ::mkstemp(name.data());
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name.data());
  saved_ = ::dup(fd_);
  if (saved_ < 0 || ::dup2(file_, fd_) < 0) {
    if (saved_ >= 0) ::close(saved_);
    ::close(file_);
    throw std::runtime_error("cannot redirect descriptor " + std::to_string(fd_));
  }
}

CapturedOutput::~CapturedOutput() {
  restore();
  ::close(file_);
}

void CapturedOutput::restore() {
  // Makes the destructor's call harmless after text() has already restored.
  if (saved_ < 0) return;
  // Text still buffered in streams must go out before the switch, or it would miss the capture.
  std::fflush(nullptr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  saved_ = -1;
}

std::string CapturedOutput::text() {
  restore();
  std::string out;
  char buf[4096];
  for (off_t at = 0;;) {
    // Reads from an explicit offset, because the file's own offset was moved by the captured
    // writes.
    ssize_t n = ::pread(file_, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
    at += n;
  }
  return out;
}
