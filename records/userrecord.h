// UserRecord: the bytes of one 1266-byte BBS user record, built from named fields.
// The offsets are spelled here from the record format, not taken from the program's
// structure, so a test that reads such a record checks the layout too. Numbers are
// stored little-endian; unset bytes are zero.
//
//   std::string file = UserRecord().name("Ann").dlk(50).bytes() +
//                      UserRecord().name("Bob").numcalls(7).bytes();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class UserRecord {
 public:
  static constexpr int kSize = 1266;

  // Field offsets of the record format.
  enum Offset : int {
    kName = 0x000,          // text 36
    kHandle = 0x024,        // text 36
    kComputerType = 0x211,  // 16-bit unsigned
    kLastLogon = 0x221,     // 32-bit signed, seconds since 1970 UTC
    kBirthYear = 0x229,     // 16-bit signed
    kBirthMonth = 0x22B,    // 8-bit
    kBirthDay = 0x22C,      // 8-bit
    kGender = 0x22D,        // 8-bit character
    kGroup = 0x236,         // 32-bit signed
    kNumCalls = 0x24A,      // 32-bit signed
    kUlNum = 0x24E,
    kDlNum = 0x252,
    kUlk = 0x256,
    kDlk = 0x25A,
    kNumPosts = 0x26E,
    kAttribs = 0x282,  // bit 0x1000: twit
    kTotalMinsEver = 0x2A2,
  };
  static constexpr int kNameWidth = 36;
  static constexpr int32_t kTwit = 0x1000;

  // The name's bytes; a name of 36 characters or more fills the field with no
  // terminator (only the first 36 bytes are stored).
  UserRecord& name(std::string_view s) { return text(kName, kNameWidth, s); }
  UserRecord& handle(std::string_view s) { return text(kHandle, 36, s); }
  UserRecord& computer_type(uint16_t v) { return le(kComputerType, v, 2); }
  UserRecord& last_logon(int32_t v) { return le(kLastLogon, uint32_t(v), 4); }
  UserRecord& birth(int16_t year, int8_t month, int8_t day) {
    le(kBirthYear, uint16_t(year), 2);
    bytes_[kBirthMonth] = char(month);
    bytes_[kBirthDay] = char(day);
    return *this;
  }
  UserRecord& gender(char g) {
    bytes_[kGender] = g;
    return *this;
  }
  UserRecord& group(int32_t v) { return le(kGroup, uint32_t(v), 4); }
  UserRecord& numcalls(int32_t v) { return le(kNumCalls, uint32_t(v), 4); }
  UserRecord& ulnum(int32_t v) { return le(kUlNum, uint32_t(v), 4); }
  UserRecord& dlnum(int32_t v) { return le(kDlNum, uint32_t(v), 4); }
  UserRecord& ulk(int32_t v) { return le(kUlk, uint32_t(v), 4); }
  UserRecord& dlk(int32_t v) { return le(kDlk, uint32_t(v), 4); }
  UserRecord& numposts(int32_t v) { return le(kNumPosts, uint32_t(v), 4); }
  UserRecord& attribs(int32_t v) { return le(kAttribs, uint32_t(v), 4); }
  UserRecord& twit() { return attribs(kTwit); }
  UserRecord& totalminsever(int32_t v) { return le(kTotalMinsEver, uint32_t(v), 4); }

  // Any field by offset: `width` bytes of text (cut to the width, terminated when
  // shorter), or a `size`-byte little-endian number.
  UserRecord& text(int offset, int width, std::string_view s) {
    for (int i = 0; i < width; ++i)
      bytes_[std::size_t(offset + i)] = i < int(s.size()) ? s[std::size_t(i)] : '\0';
    return *this;
  }
  UserRecord& le(int offset, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_[std::size_t(offset + i)] = char((v >> (8 * i)) & 0xFF);
    return *this;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_ = std::string(kSize, '\0');
};
