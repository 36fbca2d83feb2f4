/*
 * Turns a decoder's calls into terminal output: colour sequences pass through unchanged, and
 * line_open_ carries from text() to end_file() whether the last line still needs ending.
 */
#include "view/terminal.h"

#include "view/charforms.h"

void TerminalView::text(const unsigned char* bytes, std::size_t len) {
  write_forms<true>(out_, terminal_forms(), bytes, len);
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
