// The bulletin reader's state machine. Escape sequences follow the shape of ECMA-48:
// ESC, intermediate bytes 0x20..0x2F, a final byte 0x30..0x7E; a control sequence is
// ESC "[", parameter bytes 0x30..0x3F, intermediate bytes, a final byte 0x40..0x7E.
// A byte that cannot continue a sequence ends it unshown and is then taken as it
// stands, so a stray ESC never swallows the text after it.
#include "view/decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "codes/colour.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kBel = 0x07;

// The control bytes a caller's terminal draws as the characters code page 437 has
// for them (0x03 the heart); it acts on the others or ignores them.
constexpr bool drawn_control(int c) {
  return (c >= 0x01 && c <= 0x06) || (c >= 0x0E && c <= 0x19) || (c >= 0x1C && c <= 0x1F);
}

// The bytes of plain text, shown as they stand: by table, for the runs of text.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c >= 0x20 && c != 0x7F && c != '{') || drawn_control(c);
  return t;
}();
bool plain(unsigned char c) { return kPlain[c]; }

// Whether the eight bytes at `p` are all plain text and none of them a control byte
// (those are plain or not by the table): none below 0x20, none '{', none DEL. Each
// test is exact: a byte below n sets its high bit in v - n where v's own is clear.
bool eight_plain(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  uint64_t brace = v ^ ('{' * kOnes), del = v ^ (0x7F * kOnes);
  uint64_t below_space = (v - 0x20 * kOnes) & ~v;
  return ((below_space | ((brace - kOnes) & ~brace) | ((del - kOnes) & ~del)) & kHighs) == 0;
}
bool intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

// The first two numbers of the parameters `p` (digits and ';'), 0 where there are
// none; each at most BulletinDecoder::kMaxNumber.
void first_two_numbers(std::string_view p, int* first, int* second) {
  int n[2] = {0, 0};
  std::size_t at = 0;
  for (int k = 0; k < 2 && at <= p.size(); ++k) {
    for (; at < p.size() && p[at] != ';'; ++at)
      n[k] = std::min(n[k] * 10 + (p[at] - '0'), BulletinDecoder::kMaxNumber);
    ++at;  // past the ';'
  }
  *first = n[0];
  *second = n[1];
}

}  // namespace

void BulletinDecoder::feed(const unsigned char* data, std::size_t len) {
  std::size_t i = 0;
  while (i < len) {
    if (state_ == State::ground) {
      // The common bytes at once: runs of text, CR LF and SGR parameters; the rest
      // goes through step().
      std::size_t run = i;
      while (run + 8 <= len && eight_plain(data + run)) run += 8;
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
      if (data[i] == kEsc && i + 1 < len && data[i + 1] == '[') {
        start_csi();
        i += 2;
        continue;
      }
    } else if (state_ == State::csi) {
      if (sgr_ok_) {  // (in locals: a store to sgr_ could be to any of the members)
        std::size_t n = sgr_len_;
        const std::size_t most = std::min(len, i + (2 + kMaxSgrParameters - n));
        while (i < most && ((data[i] >= '0' && data[i] <= '9') || data[i] == ';'))
          sgr_[n++] = char(data[i++]);
        sgr_len_ = n;
      }
      if (i == len) return;
      if (data[i] >= 0x40 && data[i] <= 0x7E) {  // the final byte
        end_csi(data[i++]);
        continue;
      }
    } else if (state_ == State::ended) {
      return;
    }
    if (step(data[i])) ++i;
  }
}

void BulletinDecoder::finish() {
  flush_pending();
  state_ = State::ground;
}

void BulletinDecoder::flush_pending() {
  static const unsigned char kBrace = '{';
  if (state_ == State::brace || state_ == State::brace_letter) sink_.text(&kBrace, 1);
  if (state_ == State::brace_letter) sink_.text(&brace_letter_, 1);
  if (state_ == State::after_cr) sink_.carriage_return();
}

void BulletinDecoder::start_csi() {
  std::memcpy(sgr_, "\033[", 2);
  sgr_len_ = 2;
  sgr_ok_ = true;
  state_ = State::csi;
}

void BulletinDecoder::end_csi(unsigned char final) {
  state_ = State::ground;
  if (!sgr_ok_) return;
  if (final == 'm') {
    sgr_[sgr_len_++] = 'm';
    sink_.rendition(std::string_view(sgr_, sgr_len_));
  } else if (std::strchr("ABCDHfsuKJ", final)) {
    int first, second;
    first_two_numbers(std::string_view(sgr_ + 2, sgr_len_ - 2), &first, &second);
    sink_.control(char(final), first, second);
  }
}

bool BulletinDecoder::step(unsigned char c) {
  if (c == kCtrlZ) {  // the end of DOS text, whatever came before it
    flush_pending();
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
      } else if (c == '\t') {
        sink_.tab();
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
      sink_.carriage_return();  // a CR on its own
      return false;

    case State::brace:
      if (c == 'F' || c == 'C' || c == 'P') {
        brace_letter_ = c;
        state_ = State::brace_letter;
        return true;
      }
      flush_pending();
      state_ = State::ground;
      return false;

    case State::brace_letter: {
      const ColourName* colour = brace_letter_ == 'F' ? colour_of_brace(char(c)) : nullptr;
      bool page_code = (brace_letter_ == 'C' && c == 'S') || (brace_letter_ == 'P' && c == 'C');
      if (colour) {
        sink_.rendition(colour->ansi);
      } else if (brace_letter_ == 'C' && page_code) {
        sink_.control('J', 2, 0);  // the clear screen
      } else if (!page_code) {
        flush_pending();
        state_ = State::ground;
        return false;
      }
      state_ = State::ground;
      return true;
    }

    case State::escape:
      if (c == '[') {
        start_csi();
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
