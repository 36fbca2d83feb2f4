#include "view/terminal.h"

#include "view/charforms.h"

namespace {

// Text bytes turned in one go: their forms take at most kFormRoom bytes each.
constexpr std::size_t kPieceBytes = 1024;

}  // namespace

void TerminalView::text(const unsigned char* bytes, std::size_t len) {
  const CharForm* forms = terminal_forms();
  while (len > 0) {
    std::size_t n = len < kPieceBytes ? len : kPieceBytes;
    out_.commit(put_forms<true>(forms, bytes, n, out_.room(n * kFormRoom)));
    bytes += n;
    len -= n;
  }
  line_open_ = true;
}

void TerminalView::line_end() {
  char* at = out_.room(1);
  *at = '\n';
  out_.commit(at + 1);
  line_open_ = false;
}

void TerminalView::rendition(std::string_view sgr) { out_.put(sgr); }

void TerminalView::end_file() {
  out_.put("\033[0m");
  if (line_open_) out_.put("\n");
  line_open_ = false;
  out_.flush();
}
