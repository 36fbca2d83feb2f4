#include "view/sauce.h"

#include <cstring>

namespace {

// The record's fields, by offset.
constexpr std::size_t kIdAt = 0;  // "SAUCE" and the version "00"
constexpr std::size_t kTitleAt = 7, kTitleBytes = 35;
constexpr std::size_t kDataTypeAt = 94;  // 1: character
constexpr std::size_t kFileTypeAt = 95;
constexpr std::size_t kInfo1At = 96;  // of a character file: its width, little-endian
constexpr std::size_t kCommentsAt = 104;
constexpr std::size_t kFlagsAt = 105;  // bit 0: iCE colours
constexpr unsigned char kCharacterData = 1;

bool has_width(unsigned char file_type) {
  // ASCII, ANSI, ANSI animation, PCBoard, Avatar, TundraDraw; not RIP, HTML, source
  return file_type <= 2 || file_type == 4 || file_type == 5 || file_type == 8;
}

}  // namespace

bool read_sauce(const unsigned char* record, Sauce* out) {
  if (std::memcmp(record + kIdAt, "SAUCE00", 7) != 0) return false;
  *out = Sauce();
  std::size_t n = 0;
  while (n < kTitleBytes && record[kTitleAt + n] != 0) ++n;
  while (n > 0 && record[kTitleAt + n - 1] == ' ') --n;
  std::memcpy(out->title, record + kTitleAt, n);
  out->title[n] = 0;
  if (record[kDataTypeAt] == kCharacterData && has_width(record[kFileTypeAt])) {
    out->columns = record[kInfo1At] | record[kInfo1At + 1] << 8;
    out->ice = (record[kFlagsAt] & 1) != 0;
  }
  out->comment_lines = record[kCommentsAt];
  return true;
}

bool is_sauce_comment_block(const unsigned char* id) {
  return std::memcmp(id, "COMNT", kSauceCommentIdBytes) == 0;
}
