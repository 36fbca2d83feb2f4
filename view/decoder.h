// Reading a bulletin: bytes of code page 437 in, what they tell the callers' screen
// to do out.
//
// The decoder is fed the file piece by piece (any split, down to single bytes, gives
// the same result) and hands on these events:
//   text             printable code page 437 bytes (0x20..0xFF but 0x7F), and the
//                    control bytes a caller's terminal draws as their characters of
//                    code page 437 (0x01..0x06, 0x0E..0x19, 0x1C..0x1F: the heart
//                    0x03 among them)
//   line_end         CR LF or a bare LF
//   carriage_return  a CR not followed by LF
//   tab              a TAB
//   rendition        a colour change, as one whole ANSI SGR sequence "\033[...m": the
//                    SGR sequences of the file itself, and the brace codes "{F1".."{FG"
//                    as the ANSI code of the same colour in the colour table
//   control          a cursor move, position, save or restore, or an erase: "\033["
//                    up to two numbers and one of A B C D H f s u K J; the brace code
//                    "{CS" (the clear screen of ORVEX bulletins) as "\033[2J"
// Everything else is shown as nothing: the page code "{PC", every other escape
// sequence (mode changes, window titles, device strings), the other control bytes
// (NUL, BEL, BS, VT, FF) and DEL.
// A Ctrl-Z ends the file, as it does for DOS text; the bytes after it are ignored.
#pragma once

#include <cstddef>
#include <string_view>

class BulletinSink {
 public:
  virtual ~BulletinSink() = default;
  virtual void text(const unsigned char* bytes, std::size_t len) = 0;
  virtual void line_end() = 0;
  virtual void carriage_return() = 0;
  virtual void tab() = 0;
  virtual void rendition(std::string_view sgr) = 0;
  // `final` one of "ABCDHfsuKJ"; `first` and `second` the sequence's first two
  // numbers, 0 where it has none (or an empty one), at most kMaxNumber.
  virtual void control(char final, int first, int second) = 0;
};

class BulletinDecoder {
 public:
  explicit BulletinDecoder(BulletinSink& sink) : sink_(sink) {}

  // The next `len` bytes of the file.
  void feed(const unsigned char* data, std::size_t len);
  // The end of the file: a brace code cut short is shown as text, an escape sequence
  // cut short as nothing. The decoder is then ready for the next file.
  void finish();

  // Parameter bytes a control sequence may have; a longer one is dropped whole.
  static constexpr std::size_t kMaxSgrParameters = 64;
  // A larger number in a control sequence counts as this one: more than any move
  // on a screen can use.
  static constexpr int kMaxNumber = 9999;

 private:
  enum class State {
    ground,
    after_cr,       // a CR: a line end if LF follows, a carriage return otherwise
    brace,          // "{"
    brace_letter,   // "{F", "{C" or "{P"
    escape,         // ESC
    escape_middle,  // ESC and intermediate bytes
    csi,            // ESC [
    string,         // ESC ] (window title), ESC P, X, ^ or _: up to BEL or ST
    string_escape,  // ESC inside such a string
    ended,          // after Ctrl-Z
  };

  // Takes one byte in the current state; returns false when the byte is to be taken
  // again in the state it left behind (a sequence or brace code ended before it).
  bool step(unsigned char c);
  // Hands on what the state holds back: the text of a brace code that turned out
  // not to be one, or a CR that no LF followed.
  void flush_pending();
  void start_csi();
  void end_csi(unsigned char final);

  BulletinSink& sink_;
  State state_ = State::ground;
  unsigned char brace_letter_ = 0;
  char sgr_[2 + kMaxSgrParameters + 1];  // "\033[", the parameters, "m"
  std::size_t sgr_len_ = 0;
  bool sgr_ok_ = true;  // only digits and ';' so far, and not too many
};
