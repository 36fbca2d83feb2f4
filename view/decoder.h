// Reading a bulletin: bytes of code page 437 in, what the callers' screen shows out.
//
// The decoder is fed the file piece by piece (any split, down to single bytes, gives
// the same result) and hands on three kinds of event:
//   text       printable code page 437 bytes (0x20..0xFF but 0x7F) and tabs
//   line_end   CR LF or a bare LF
//   rendition  a colour change, as one whole ANSI SGR sequence "\033[...m": the SGR
//              sequences of the file itself, and the brace codes "{F1".."{FG" as the
//              ANSI code of the same colour in the colour table
// Everything else is shown as nothing: the page codes "{CS" and "{PC", every other
// escape sequence (the clear screen "\033[2J" among them, cursor moves, mode changes,
// window titles, device strings), control bytes, DEL and a CR not followed by LF.
// A Ctrl-Z ends the file, as it does for DOS text; the bytes after it are ignored.
#pragma once

#include <cstddef>
#include <string_view>

class BulletinSink {
 public:
  virtual ~BulletinSink() = default;
  virtual void text(const unsigned char* bytes, std::size_t len) = 0;
  virtual void line_end() = 0;
  virtual void rendition(std::string_view sgr) = 0;
};

class BulletinDecoder {
 public:
  explicit BulletinDecoder(BulletinSink& sink) : sink_(sink) {}

  // The next `len` bytes of the file.
  void feed(const unsigned char* data, std::size_t len);
  // The end of the file: a brace code cut short is shown as text, an escape sequence
  // cut short as nothing. The decoder is then ready for the next file.
  void finish();

  // Parameter bytes an SGR sequence may have; a longer one is dropped whole.
  static constexpr std::size_t kMaxSgrParameters = 64;

 private:
  enum class State {
    ground,
    after_cr,       // a CR: a line end if LF follows, nothing otherwise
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
  // Hands on the text bytes of a brace code that turned out not to be one.
  void flush_brace();
  void end_csi(unsigned char final);

  BulletinSink& sink_;
  State state_ = State::ground;
  unsigned char brace_letter_ = 0;
  char sgr_[2 + kMaxSgrParameters + 1];  // "\033[", the parameters, "m"
  std::size_t sgr_len_ = 0;
  bool sgr_ok_ = true;  // only digits and ';' so far, and not too many
};
