// The spool over memfd_create, written and read with pwrite and pread.
#include "platform/files/spool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

// Holds bytes in a memory file by offset: reads and writes name their position and leave the
// descriptor's own alone, so the caller keeps track of both.
int spool_open() { return ::memfd_create("tapperd-reply", MFD_CLOEXEC); }

bool spool_write(int fd, long long at, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing also ends the loop, which could otherwise spin.
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
    // After 3 of 10 bytes at 100, the next write puts 7 at 103.
    at += n;
  }
  return true;
}

long spool_read(int fd, long long at, char* buf, std::size_t len) {
  ssize_t n;
  while ((n = ::pread(fd, buf, len, static_cast<off_t>(at))) < 0 && errno == EINTR) {
  }
  return static_cast<long>(n);
}

void spool_empty(int fd) {
  while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
  }
}

void spool_close(int fd) { ::close(fd); }
