// DOS-style name lookup on a case-sensitive file system. DOS names are matched
// without regard to case and "NAME." means NAME with no extension, so a BBS copied
// from DOS (USERS, SYSTEM/COMPUTER) is found under the names the program asks for.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const std::string& b, std::size_t blen) {
  std::size_t i = 0;
  for (; i < blen && a[i]; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return i == blen && a[i] == '\0';
}

// True when the directory entry `entry` is the DOS name `want`.
bool dos_name_matches(const char* entry, const std::string& want) {
  if (same_ignoring_case(entry, want, want.size())) return true;
  // "NAME." (one trailing dot, not "." or "..") also means "NAME".
  std::size_t n = want.size();
  if (n >= 2 && want[n - 1] == '.' && want[n - 2] != '.')
    return same_ignoring_case(entry, want, n - 1);
  return false;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of directory `dir` that DOS would take for `component`; empty when none.
std::string find_in(const std::string& dir, const std::string& component) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (dos_name_matches(e->d_name, component)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Resolves `path` component by component; empty when a component is not found.
std::string resolve(const std::string& path) {
  std::string done = path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string base = done.empty() || done.back() == '/' ? done : done + "/";
    if (component == "." || component == ".." || exists(base + component)) {
      done = base + component;
      continue;
    }
    std::string match = find_in(done, component);
    if (match.empty()) return {};
    done = base + match;
  }
  return done;
}

// Opens `path` read-only if it is a regular file (a symbolic link to one included).
// A FIFO, a device or a socket is no file of the board: opening one could block
// (a FIFO without a writer, a serial line) or never reach an end (/dev/zero), so it
// counts as missing, as a directory does. The status is asked first so that such a
// thing is not even opened; the open itself does not block and is checked again,
// in case the name was replaced in between.
int open_regular(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

}  // namespace

void dos_separators(char* path) {
  for (; *path; ++path)
    if (*path == '\\') *path = '/';
}

int dos_open_read(const char* path) {
  std::string p = path;
  dos_separators(p.data());
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = open_regular(p);
  if (fd < 0 && errno == ENOENT && !exists(p)) {
    std::string found = resolve(p);
    if (found.empty()) {
      errno = ENOENT;
      return -1;
    }
    fd = open_regular(found);
  }
  return fd;
}

long dos_read_at(int fd, void* buf, std::size_t len, int64_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::pread(fd, static_cast<char*>(buf) + got, len - got, off_t(offset) + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;  // even after some bytes: a failed read is no end of the file
    if (n == 0) break;
    got += std::size_t(n);
  }
  return long(got);
}

int64_t dos_file_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

void dos_close(int fd) {
  if (fd >= 0) ::close(fd);
}
