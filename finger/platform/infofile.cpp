// The information files: the lookup ignoring case, their stamps and whole reads,
// and the OS/2 text mode reader.
#include "platform/infofile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

// Only a regular file (or a symlink to one) is an information file: a directory,
// a FIFO, a device or a socket is answered as if no file were there. The open
// does not wait (a FIFO without a writer would hold it), and the file's kind is
// asked of the descriptor just opened, so nothing can be swapped in between.
int open_file(const char* name, long long* size) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;  // "not a file"; anything but ENOENT ends the search
    return -1;
  }
  *size = static_cast<long long>(st.st_size);
  return fd;
}

}  // namespace

bool change_directory(const char* path) { return ::chdir(path) == 0; }

int open_ignoring_case(const char* name, long long* size) {
  int fd = open_file(name, size);
  if (fd >= 0 || errno != ENOENT) return fd;
  DIR* d = ::opendir(".");
  if (!d) return -1;
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (same_ignoring_case(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found.empty() ? -1 : open_file(found.c_str(), size);
}

void close_file(int fd) { ::close(fd); }

namespace {

long long ns_of(const struct timespec& t) {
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

int stamp_of(const char* name, file_stamp* stamp) {
  struct stat st;
  if (::stat(name, &st) != 0) return errno;
  *stamp = stamp_from(st);
  return 0;
}

whole_file read_whole_file(const char* name, std::size_t cap, std::string* bytes,
                           file_stamp* stamp) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return whole_file::not_opened;
  struct stat st;
  whole_file result = whole_file::read;
  if (::fstat(fd, &st) != 0) {
    result = whole_file::not_opened;
  } else if (*stamp = stamp_from(st), !stamp->regular) {
    result = whole_file::not_regular;
  } else if (static_cast<unsigned long long>(st.st_size) > cap) {
    result = whole_file::too_large;
  } else {
    // The size fstat gave, and no more; a short read is no end of the file.
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;  // cut short meanwhile: what is there is the file
      } else if (errno != EINTR) {
        result = whole_file::cut_short;
        break;
      }
    }
    bytes->resize(got);
  }
  int e = errno;
  ::close(fd);
  errno = e;
  return result;
}

bool each_name_here(const std::function<bool(const char* name)>& each) {
  DIR* d = ::opendir(".");
  if (!d) return false;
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

bool text_reader::refill() {
  if (fd_ < 0) return false;  // in memory: all of it was there from the start
  pos_ = end_ = 0;
  if (left_ == 0) return false;
  // A short read is no end of the file (some file systems give them): only a read
  // that finds nothing is, or the size given.
  std::size_t want = sizeof buf_;
  if (left_ > 0 && static_cast<unsigned long long>(left_) < want)
    want = static_cast<std::size_t>(left_);
  for (;;) {
    ssize_t n = ::read(fd_, buf_, want);
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      if (left_ > 0) left_ -= n;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

std::size_t text_reader::read_line(char* buf) {
  std::size_t len = 0;
  while (!ended_ && len < kLineMax) {
    int c = next_byte();
    if (c < 0 || c == 0x1A) {
      ended_ = true;
      break;
    }
    if (c == '\r') {
      int next = next_byte();
      if (next == '\n')
        c = '\n';
      else if (next >= 0)
        --pos_;  // not a line end: the byte is read again next
      else
        ended_ = true;
    }
    buf[len++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return len;
}
