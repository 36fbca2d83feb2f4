#include "view/terminal.h"

#include "view/charforms.h"

namespace {

// The light half of the palette follows the dark half.
constexpr int kLight = 8;

}  // namespace

void TerminalView::row(const ScreenRow& r, bool line_end) {
  int m = 0;
  for (int k = 0; k < r.span_count; ++k) {
    int from = r.spans[k].column;
    const int to = k + 1 < r.span_count ? r.spans[k + 1].column : r.length;
    while (from < to) {  // the cells, each mark passed on at its column
      while (m < r.mark_count && r.marks[m].column <= from) pass_on(r, r.marks[m++]);
      int stop = m < r.mark_count && r.marks[m].column < to ? r.marks[m].column : to;
      write_cells(r.chars + from, stop - from, r.spans[k].look);
      from = stop;
    }
  }
  for (; m < r.mark_count; ++m) pass_on(r, r.marks[m]);
  if (r.length > 0) line_open_ = true;
  if (line_end) {
    char* at = out_.room(1);
    *at = '\n';
    out_.commit(at + 1);
    line_open_ = false;
  }
}

void TerminalView::write_cells(const unsigned char* chars, int n, Look look) {
  if (look != look_) {
    // Blanks show only their background.
    bool blanks = ((look ^ look_) & kBackgroundBits) == 0;
    for (int i = 0; blanks && i < n; ++i) blanks = chars[i] == 0 || chars[i] == ' ';
    if (!blanks) set_look(look);
  }
  write_forms<true>(out_, terminal_forms(), chars, std::size_t(n));
}

void TerminalView::pass_on(const ScreenRow& r, const SgrMark& mark) {
  if (!known_) return;
  std::string_view sgr(r.texts + mark.offset, mark.length);
  out_.put(sgr);
  if (told_ == mark.before) {  // as it came in the file: no need to read it again
    told_ = mark.after;
    look_ = mark.look;
    return;
  }
  Rendition told = Rendition::unpacked(told_);
  told.apply(sgr);
  told_ = told.packed();
  look_ = told.look(false);
}

void TerminalView::set_look(Look look) {
  int fg = foreground_of(look), bg = background_of(look);
  char seq[24] = "\033[0";
  char* at = seq + 3;
  auto add = [&](const char* parameter, int colour) {
    *at++ = ';';
    while (*parameter) *at++ = *parameter++;
    if (colour >= 0) *at++ = char('0' + kDosOfAnsi[colour & 7]);
  };
  if (fg >= kLight) add("1", -1);
  if ((fg & 7) != 7) add("3", fg);
  if (bg >= kLight) add("10", bg);
  if (bg > 0 && bg < kLight) add("4", bg);
  if (look & kBlinkBit) add("5", -1);
  *at++ = 'm';
  out_.put(std::string_view(seq, std::size_t(at - seq)));
  look_ = look;
  // What the terminal was told, as a rendition of the DOS screen; none says ";10n".
  known_ = bg < kLight;
  Rendition told;
  told.foreground = kDosOfAnsi[fg & 7];
  told.light = fg >= kLight;
  told.background = kDosOfAnsi[bg & 7];
  told.blink = (look & kBlinkBit) != 0;
  told_ = told.packed();
}

void TerminalView::end_file() {
  out_.put("\033[0m");
  if (line_open_) out_.put("\n");
  line_open_ = false;
  look_ = kDefaultLook;
  told_ = Rendition().packed();
  known_ = true;
  out_.flush();
}
