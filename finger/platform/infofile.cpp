// The information files: the lookup ignoring case and the OS/2 text mode reader.
#include "platform/infofile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool text_reader::refill() {
  pos_ = end_ = 0;
  if (left_ == 0) return false;
  // A short read is no end of the file (some file systems give them): only a read
  // that finds nothing is, or the size given.
  std::size_t want = sizeof buf_;
  if (left_ > 0 && static_cast<unsigned long long>(left_) < want) want = static_cast<std::size_t>(left_);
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
