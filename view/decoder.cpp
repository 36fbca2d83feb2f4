// The bulletin reader's state machine. Escape sequences follow the shape of ECMA-48:
// ESC, intermediate bytes 0x20..0x2F, a final byte 0x30..0x7E; a control sequence is
// ESC "[", parameter bytes 0x30..0x3F, intermediate bytes, a final byte 0x40..0x7E.
// A byte that cannot continue a sequence ends it unshown and is then taken as it
// stands, so a stray ESC never swallows the text after it.
#include "view/decoder.h"

#include <array>
#include <cstring>

#include "codes/colour.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kBel = 0x07;

// The bytes of plain text, shown as they stand: by table, for the runs of text.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c >= 0x20 && c != 0x7F && c != '{') || c == '\t';
  return t;
}();
bool plain(unsigned char c) { return kPlain[c]; }
bool intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

}  // namespace

void BulletinDecoder::feed(const unsigned char* data, std::size_t len) {
  std::size_t i = 0;
  while (i < len) {
    if (state_ == State::ground) {
      // The common bytes at once: runs of text, CR LF and SGR parameters; the rest
      // goes through step().
      std::size_t run = i;
      while (run < len && plain(data[run])) ++run;
      if (run > i) {
        sink_.text(data + i, run - i);
        i = run;
        continue;
      }
      if (data[i] == '\r' && i + 1 < len && data[i + 1] == '\n') {
        sink_.line_end();
        i += 2;
        continue;
      }
    } else if (state_ == State::csi) {
      while (i < len && sgr_ok_ && sgr_len_ - 2 < kMaxSgrParameters &&
             ((data[i] >= '0' && data[i] <= '9') || data[i] == ';'))
        sgr_[sgr_len_++] = char(data[i++]);
      if (i == len) return;
    } else if (state_ == State::ended) {
      return;
    }
    if (step(data[i])) ++i;
  }
}

void BulletinDecoder::finish() {
  flush_brace();
  state_ = State::ground;
}

void BulletinDecoder::flush_brace() {
  static const unsigned char kBrace = '{';
  if (state_ == State::brace || state_ == State::brace_letter) sink_.text(&kBrace, 1);
  if (state_ == State::brace_letter) sink_.text(&brace_letter_, 1);
}

void BulletinDecoder::end_csi(unsigned char final) {
  if (final == 'm' && sgr_ok_) {
    sgr_[sgr_len_++] = 'm';
    sink_.rendition(std::string_view(sgr_, sgr_len_));
  }
  state_ = State::ground;
}

bool BulletinDecoder::step(unsigned char c) {
  if (c == kCtrlZ) {  // the end of DOS text, whatever came before it
    flush_brace();
    state_ = State::ended;
    return true;
  }
  switch (state_) {
    case State::ground:
      if (c == '{') {
        state_ = State::brace;
      } else if (c == kEsc) {
        state_ = State::escape;
      } else if (c == '\r') {
        state_ = State::after_cr;
      } else if (c == '\n') {
        sink_.line_end();
      } else if (plain(c)) {
        sink_.text(&c, 1);
      }  // other control bytes and DEL: nothing
      return true;

    case State::after_cr:
      state_ = State::ground;
      if (c == '\n') {
        sink_.line_end();
        return true;
      }
      return false;  // a CR on its own is nothing

    case State::brace:
      if (c == 'F' || c == 'C' || c == 'P') {
        brace_letter_ = c;
        state_ = State::brace_letter;
        return true;
      }
      flush_brace();
      state_ = State::ground;
      return false;

    case State::brace_letter: {
      const ColourName* colour = brace_letter_ == 'F' ? colour_of_brace(char(c)) : nullptr;
      bool page_code = (brace_letter_ == 'C' && c == 'S') || (brace_letter_ == 'P' && c == 'C');
      if (colour) {
        sink_.rendition(colour->ansi);
      } else if (!page_code) {
        flush_brace();
        state_ = State::ground;
        return false;
      }
      state_ = State::ground;
      return true;
    }

    case State::escape:
      if (c == '[') {
        std::memcpy(sgr_, "\033[", 2);
        sgr_len_ = 2;
        sgr_ok_ = true;
        state_ = State::csi;
      } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
        state_ = State::string;
      } else if (intermediate(c)) {
        state_ = State::escape_middle;
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::ground;  // a two-byte sequence: reset, keypad modes and the like
      } else {
        state_ = State::ground;
        return false;
      }
      return true;

    case State::escape_middle:
      if (intermediate(c)) return true;
      state_ = State::ground;
      return c >= 0x30 && c <= 0x7E;

    case State::csi:
      if (c >= 0x40 && c <= 0x7E) {
        end_csi(c);
        return true;
      }
      if (c < 0x20 || c > 0x3F) {  // not part of a control sequence
        state_ = State::ground;
        return false;
      }
      if (!((c >= '0' && c <= '9') || c == ';') || sgr_len_ - 2 >= kMaxSgrParameters)
        sgr_ok_ = false;
      else
        sgr_[sgr_len_++] = char(c);
      return true;

    case State::string:
      if (c == kBel) {
        state_ = State::ground;
      } else if (c == kEsc) {
        state_ = State::string_escape;
      } else if (c == '\n') {  // an unended string costs the rest of its line only
        state_ = State::ground;
        return false;
      }
      return true;

    case State::string_escape:
      if (c == '\\') {  // ST, the string's end
        state_ = State::ground;
        return true;
      }
      state_ = State::escape;  // a new escape sequence cuts the string short
      return false;

    case State::ended:
      return true;
  }
  return true;
}
