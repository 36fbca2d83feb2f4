// The DOS text reader: a fixed pool of readers, each with a fixed buffer, so reading
// a text file allocates nothing.
#include "platform/dostext.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dosfs.h"

struct DosText {
  int fd = -1;           // -1 when the slot is free
  bool ended = false;    // end of file or Ctrl-Z seen
  int pos = 0, len = 0;  // unread bytes are buf[pos..len)
  char buf[4096];
};

namespace {

constexpr char kCtrlZ = 26;
DosText pool[kDosTextFiles];

// The next byte after dropping carriage returns, or -1 at the end of the text.
int next_byte(DosText* in) {
  for (;;) {
    if (in->ended) return -1;
    if (in->pos == in->len) {
      ssize_t n = ::read(in->fd, in->buf, sizeof in->buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        in->ended = true;
        return -1;
      }
      in->pos = 0;
      in->len = int(n);
    }
    char c = in->buf[in->pos++];
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      in->ended = true;
      return -1;
    }
    return static_cast<unsigned char>(c);
  }
}

}  // namespace

DosText* dos_text_open(const char* path) {
  for (DosText& slot : pool) {
    if (slot.fd >= 0) continue;
    int fd = dos_open_read(path);
    if (fd < 0) return nullptr;
    slot.fd = fd;
    slot.ended = false;
    slot.pos = slot.len = 0;
    return &slot;
  }
  errno = EMFILE;
  return nullptr;
}

bool dos_text_gets(char* buf, int size, DosText* in) {
  if (size <= 0) return false;
  int n = 0;
  while (n < size - 1) {
    int c = next_byte(in);
    if (c < 0) break;
    buf[n++] = char(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n > 0;
}

void dos_text_close(DosText* in) {
  if (!in || in->fd < 0) return;
  dos_close(in->fd);
  in->fd = -1;
}
