// The query log's one write per line.
#include "platform/files/logfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// The log opened for appending, or -1: O_NONBLOCK so that a FIFO without a reader
// cannot hold the server (and it is refused by its type at once); read access too
// where the file allows it, for the look at its last byte.
int open_log(const char* path, struct stat* st) {
  const int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, O_RDWR | flags, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | flags, 0666);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Takes the log's lock, without ever waiting for it long: the writers of the log
// (tapperd, and tapperdi processes side by side) each hold it for one write. False
// when it stays taken for a few milliseconds.
bool lock_briefly(int fd) {
  for (int tries = 0; tries < 20; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    struct timespec step = {0, 250 * 1000L};
    ::nanosleep(&step, nullptr);
  }
  return false;
}

}  // namespace

bool append_line(const char* path, const char* data, std::size_t len) {
  struct stat st;
  int fd = open_log(path, &st);
  if (fd < 0) return false;
  char last = '\n';
  // The last byte is looked at under the lock: another writer's line may be half
  // copied in otherwise, and would look torn. Without the lock, or on a write-only
  // log that cannot be read back, the log is taken as ending in a line end.
  off_t before = -1;  // the log's size under the lock, before this line
  if (lock_briefly(fd) && ::fstat(fd, &st) == 0) {
    before = st.st_size;
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
  }
  char buf[8192];  // the longest line: a host name and a query name escaped
  const char* out = data;
  std::size_t n = len;
  if (last != '\n') {
    // One write still: the line end that closes the torn line goes with the line.
    if (len + 1 <= sizeof buf) {
      buf[0] = '\n';
      std::memcpy(buf + 1, data, len);
      out = buf;
      n = len + 1;
    } else if (::write(fd, "\n", 1) != 1) {
      ::close(fd);
      return false;
    }
  }
  ssize_t w;
  while ((w = ::write(fd, out, n)) < 0 && errno == EINTR) {
  }
  int e = errno;
  // A short write (a full disk, the file size limit) is cut off again under the lock,
  // so that the log keeps whole lines only: when what it wrote is still the log's end
  // (a log emptied meanwhile by another program is left alone).
  if (w >= 0 && w < static_cast<ssize_t>(n) && before >= 0 && ::fstat(fd, &st) == 0 &&
      st.st_size > before && st.st_size <= before + 1 + w && ::ftruncate(fd, before) != 0) {
    // The part stays: the next line still starts a line of its own.
  }
  ::close(fd);
  if (w == static_cast<ssize_t>(n)) return true;
  errno = w < 0 ? e : ENOSPC;
  return false;
}

bool log_file_usable(const char* path) {
  struct stat st;
  int fd = open_log(path, &st);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
