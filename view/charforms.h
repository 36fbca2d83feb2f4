// What each code page 437 byte of a bulletin's text becomes: its UTF-8 on the
// terminal; on the page the same, but "&", "<" and ">" as character references.
// The control bytes that are text (view/decoder.h) show as the characters code page
// 437 has for them (0x03 the heart); byte 0, which no text holds, is a blank cell of
// the screen: a space.
// Whole runs of text are turned by table, a fixed eight bytes copied per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "view/output.h"

struct CharForm {
  char bytes[7];      // the form, `len` bytes of it
  unsigned char len;  // 1 to 5
};
static_assert(sizeof(CharForm) == 8);

// The forms of the 256 bytes: on the terminal, and on the page.
const CharForm* terminal_forms();
const CharForm* page_forms();

// The bytes a form may take at most: the room to leave per byte of text.
constexpr std::size_t kFormRoom = sizeof(CharForm);

// Writes the forms of the `len` bytes at `bytes` to `out`, which has room for
// kFormRoom * len bytes; returns the end of what was written. `ascii_as_is`: every
// byte 0x20..0x7F is its own form (the terminal's), so eight of them at once are
// copied as they stand.
template <bool ascii_as_is>
inline char* put_forms(const CharForm* forms, const unsigned char* bytes, std::size_t len,
                       char* out) {
  std::size_t i = 0;
  while (i < len) {
    if (ascii_as_is && len - i >= 8) {
      uint64_t eight;
      std::memcpy(&eight, bytes + i, 8);
      // No byte with its high bit set, and none below 0x20 (where the subtraction
      // borrows and sets it).
      if (((eight | (eight - 0x2020202020202020u)) & 0x8080808080808080u) == 0) {
        std::memcpy(out, &eight, 8);
        out += 8;
        i += 8;
        continue;
      }
    }
    const CharForm& f = forms[bytes[i++]];
    std::memcpy(out, &f, sizeof f);  // whole: one store; the bytes past `len` are overwritten next
    out += f.len;
  }
  return out;
}

// Writes the forms of the `len` bytes at `bytes` to `out`, a piece at a time.
template <bool ascii_as_is>
void write_forms(OutputBuffer& out, const CharForm* forms, const unsigned char* bytes,
                 std::size_t len) {
  constexpr std::size_t kPieceBytes = 1024;  // their forms take at most kFormRoom bytes each
  while (len > 0) {
    std::size_t n = len < kPieceBytes ? len : kPieceBytes;
    out.commit(put_forms<ascii_as_is>(forms, bytes, n, out.room(n * kFormRoom)));
    bytes += n;
    len -= n;
  }
}
