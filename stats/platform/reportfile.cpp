// The report writer. One report file is open at a time, so there is one writer with
// one fixed buffer; bytes reach the file only when the buffer fills or the file is
// closed. An abnormal end (console.cpp) leaves the process without writing them.
#include "platform/reportfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dosfs.h"

struct ReportFile {
  int fd = -1;             // -1 when no report file is open
  std::size_t used = 0;    // bytes waiting in buf
  bool failed = false;     // a write has failed since the file was created
  char buf[8192];
};

namespace {

ReportFile the_report;
// The board's own files that this run reads, which no report may replace.
struct FileId {
  dev_t dev;
  ino_t ino;
};
FileId protected_files[8];
int protected_count = 0;

bool is_protected(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  for (int i = 0; i < protected_count; ++i)
    if (protected_files[i].dev == st.st_dev && protected_files[i].ino == st.st_ino) return true;
  return false;
}

bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= std::size_t(n);
  }
  return true;
}

void flush(ReportFile* out) {
  if (!out->failed && !write_all(out->fd, out->buf, out->used)) out->failed = true;
  out->used = 0;
}

void put(ReportFile* out, char c) {
  if (out->used == sizeof out->buf) flush(out);
  out->buf[out->used++] = c;
}

}  // namespace

ReportFile* report_create(const char* name) {
  if (the_report.fd >= 0) {
    errno = EBUSY;
    return nullptr;
  }
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Opened first without truncating, so that the user file can be recognised before
  // anything of it is lost.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (is_protected(fd)) {
    ::close(fd);
    errno = EEXIST;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  the_report.fd = fd;
  the_report.used = 0;
  the_report.failed = false;
  return &the_report;
}

void report_protect(int fd) {
  struct stat st;
  if (protected_count == int(sizeof protected_files / sizeof protected_files[0])) return;
  if (::fstat(fd, &st) == 0) protected_files[protected_count++] = FileId{st.st_dev, st.st_ino};
}

void report_write(ReportFile* out, const char* data, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (data[i] == '\n') put(out, '\r');  // DOS text mode
    put(out, data[i]);
  }
}

void report_printf(ReportFile* out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (std::size_t(n) < sizeof small) {
    report_write(out, small, std::size_t(n));
    return;
  }
  std::string large(std::size_t(n) + 1, '\0');  // a long line: sized to this text only
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  report_write(out, large.data(), std::size_t(n));
}

bool report_close(ReportFile* out) {
  if (!out || out->fd < 0) return false;
  flush(out);
  bool closed = ::close(out->fd) == 0;
  out->fd = -1;
  return closed && !out->failed;
}
