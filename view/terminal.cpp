#include "view/terminal.h"

#include "codes/cp437.h"

namespace {

constexpr std::size_t kPieceBytes = 1024;  // bulletin bytes turned into UTF-8 per write
constexpr std::size_t kUtf8Longest = 3;    // the UTF-8 of a code page 437 byte

}  // namespace

void TerminalView::text(const unsigned char* bytes, std::size_t len) {
  char utf8[kPieceBytes * kUtf8Longest];
  while (len > 0) {
    std::size_t used = 0, taken = 0;
    for (; taken < len && taken < kPieceBytes; ++taken)
      used += cp437_to_utf8(bytes[taken], utf8 + used);
    out_.write(utf8, used);
    bytes += taken;
    len -= taken;
  }
  line_open_ = true;
}

void TerminalView::line_end() {
  out_.put("\n");
  line_open_ = false;
}

void TerminalView::rendition(std::string_view sgr) { out_.put(sgr); }

void TerminalView::end_file() {
  out_.put("\033[0m");
  if (line_open_) out_.put("\n");
  line_open_ = false;
}
