// The report writer. One report file is open at a time, so there is one writer with
// one fixed buffer; the bytes go to the file that replaces the bulletin (bulletin.h).
#include "platform/reportfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/bulletin.h"

struct ReportFile {
  int fd = -1;           // the bulletin's replacement; -1 when no report is open
  std::size_t used = 0;  // bytes waiting in buf
  bool failed = false;   // a write has failed since the report was started
  char buf[8192];
};

namespace {

ReportFile the_report;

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
  int fd = bulletin_open(name);
  if (fd < 0) return nullptr;
  the_report.fd = fd;
  the_report.used = 0;
  the_report.failed = false;
  return &the_report;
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
  int fd = out->fd;
  out->fd = -1;
  if (!out->failed) return bulletin_install(fd);
  ::close(fd);  // a short bulletin is never installed
  bulletin_discard();
  return false;
}

void report_discard() {
  bulletin_discard();
  if (the_report.fd >= 0) ::close(the_report.fd);
  the_report.fd = -1;
  the_report.used = 0;
}
