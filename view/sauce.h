// The SAUCE record that ANSI editors append to a drawing, after its text and a
// Ctrl-Z: the file's last 128 bytes ("SAUCE00", title, author, group, date, the
// kind of file and how to show it), with an optional comment block right before
// them ("COMNT" and 64 bytes a line). orvview takes the width, the title and the
// iCE colours flag from it, and shows none of it.
#pragma once

#include <cstddef>

constexpr std::size_t kSauceRecordBytes = 128;
constexpr std::size_t kSauceCommentIdBytes = 5;  // "COMNT"
constexpr std::size_t kSauceCommentLineBytes = 64;

struct Sauce {
  int columns = 0;        // the width the text is drawn for; 0 when the record gives none
  bool ice = false;       // blink shows as a bright background (iCE colours)
  char title[36] = {};    // code page 437, its padding (spaces, NULs) cut off; may be empty
  int comment_lines = 0;  // lines of the comment block the record announces
};

// Reads the file's last kSauceRecordBytes bytes at `record`; false when they are no
// SAUCE record. The width and iCE flag are taken from character files (plain text,
// ANSI, ANSI animation, PCBoard, Avatar, TundraDraw) only.
bool read_sauce(const unsigned char* record, Sauce* out);

// Whether the kSauceCommentIdBytes bytes at `id` begin a comment block.
bool is_sauce_comment_block(const unsigned char* id);

// The bytes of the comment block of `lines` lines.
constexpr std::size_t sauce_comment_bytes(int lines) {
  return lines > 0 ? kSauceCommentIdBytes + kSauceCommentLineBytes * std::size_t(lines) : 0;
}
