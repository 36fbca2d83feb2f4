// Information files on the disk: stamps, opens, reads and the directory's names.
#include "platform/files/infofile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Turns what the system says of a file into stamps, taken by name without an open or from the
// descriptor just opened. Both ways share one conversion, so their results can be compared field
// by field. The clock gives nanoseconds in the same form as the stamps' times.
long long ns_of(const struct timespec& t) {
  // Widened before the product, which 32 bits could not hold: 2 s and 5 ns give 2000000005.
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

file_stamp stamp_from(const struct stat& st) {
  file_stamp s;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<long long>(st.st_size);
  s.modified_ns = ns_of(st.st_mtim);
  s.changed_ns = ns_of(st.st_ctim);
  s.regular = S_ISREG(st.st_mode);
  return s;
}

}  // namespace

bool change_directory(const char* path) { return ::chdir(path) == 0; }

int stamp_of(const char* name, file_stamp* stamp) {
  struct stat st;
  if (::stat(name, &st) != 0) return errno;
  *stamp = stamp_from(st);
  return 0;
}

int open_info_file(const char* name, file_stamp* stamp) {
  // The type is checked only after the open, so O_NOCTTY keeps a terminal of this name from
  // becoming the controlling one.
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EISDIR;  // "not a file": anything but ENOENT ends the search
    return -1;
  }
  *stamp = stamp_from(st);
  return fd;
}

void close_file(int fd) { ::close(fd); }

long read_file(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool each_name_here(const std::function<bool(const char* name)>& each) {
  DIR* d = ::opendir(".");
  if (!d) return false;
  // The name lies in readdir's own storage: `each` must copy what it keeps.
  while (struct dirent* e = ::readdir(d))
    if (!each(e->d_name)) break;
  ::closedir(d);
  return true;
}

long long file_clock_ns() {
  struct timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return ns_of(t);
}
