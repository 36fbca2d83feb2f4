/*
 * Turns the decoder's cursor, text, colour and erase events into finished rows for a ScreenWriter.
 * Rows live in a ring of slots: text() and erase() change the row at the cursor, next_row()
 * scrolls by moving the top slot on, and end_screen() writes what remains. A row's looks start as
 * a short list of spans and fall back to one look per cell once it is drawn over. The cursor
 * column stays below the width and the cursor's row is one already made ready, which the drawing
 * code relies on. begin() comes before a file's events and finish() after them.
 */
#include "view/screen.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTabStop = 8;
static_assert(Screen::kRowMarkBytes <= 256, "a mark's offset is one byte");

}  // namespace

// The buffers are allocated once for the widest screen, so begin() can change the width without
// allocating. They start uninitialised: a row's state means nothing until clear_row() has run on
// it.
Screen::Screen(ScreenWriter& writer)
    : writer_(writer),
      chars_(new unsigned char[std::size_t(kRows) * kMaxColumns]),
      looks_(new Look[std::size_t(kRows) * kMaxColumns]),
      rows_(new RowState[kRows]),
      texts_(new char[std::size_t(kRows) * kRowMarkBytes]),
      row_spans_(new LookSpan[kMaxColumns]) {
  begin(kDefaultColumns, false);
}

void Screen::begin(int columns, bool ice) {
  columns_ = std::clamp(columns, 1, kMaxColumns);
  ice_ = ice;
  top_ = 0;
  ready_ = 0;
  row_ = column_ = 0;
  saved_row_ = saved_column_ = 0;
  rendition_ = Rendition().packed();
  look_ = kDefaultLook;
  move_to_row(0);
}

void Screen::finish() { end_screen(true); }

// ---- rows

void Screen::clear_row(int row) {
  RowState& s = state(row);
  s.length = 0;  // the cells past the length are blank, whatever the memory holds
  s.span_count = 0;
  s.mark_count = 0;
  s.mark_bytes = 0;
}

// Each span fills up to the next one's column, the last up to the row's length. With spans at 0
// and 5 in a row of 9, cells 0 to 4 take the first look and 5 to 8 the second.
void Screen::by_cell(int row) {
  RowState& s = state(row);
  if (s.span_count == kByCell) return;
  Look* l = looks(row);
  for (int k = 0; k < s.span_count; ++k) {
    int end = k + 1 < s.span_count ? s.spans[k + 1].column : s.length;
    std::fill(l + s.spans[k].column, l + end, s.spans[k].look);
  }
  s.span_count = kByCell;
}

// Call this before the row's length grows: `from` equal to the old length is how an append is
// recognised. An append in the last span's look needs no new span, as that span runs to the row's
// end.
void Screen::set_looks(int row, int from, int to, Look look) {
  RowState& s = state(row);
  if (s.span_count != kByCell) {
    // Kept as spans while the row is drawn from left to right.
    if (from == s.length) {
      if (s.span_count > 0 && s.spans[s.span_count - 1].look == look) return;
      if (s.span_count < kRowSpans) {
        s.spans[s.span_count++] = {uint16_t(from), look};
        return;
      }
    }
    by_cell(row);
  }
  std::fill(looks(row) + from, looks(row) + to, look);
}

// The gap takes the default look, not the current one, because the cursor only passed over those
// cells.
void Screen::reach(int row, int column) {
  RowState& s = state(row);
  if (column <= s.length) return;
  std::memset(chars(row) + s.length, 0, std::size_t(column - s.length));
  set_looks(row, s.length, column, kDefaultLook);
  s.length = column;
}

void Screen::move_to_row(int row) {
  while (ready_ <= row) clear_row(ready_++);
  row_ = row;
}

void Screen::next_row() {
  column_ = 0;
  if (row_ + 1 < kRows) {
    move_to_row(row_ + 1);
    return;
  }
  // The screen is full: the top row is final, and its slot becomes the new last row.
  write_row(0, true);
  // The top moves first, so that row kRows - 1 then names the slot just written out and clearing
  // it loses nothing. The saved row follows its content up, stopping at 0.
  top_ = slot(1);
  clear_row(kRows - 1);
  saved_row_ = std::max(0, saved_row_ - 1);
}

void Screen::write_row(int row, bool line_end) {
  const RowState& s = state(row);
  const LookSpan* spans = s.spans;
  int span_count = s.span_count;
  if (span_count == kByCell) {  // the cells' looks as spans
    const Look* l = looks(row);
    span_count = 0;
    // A span starts wherever the look changes: looks 7 7 4 4 7 give spans at columns 0, 2 and 4.
    // At worst there is one per cell, which row_spans_ has room for.
    for (int c = 0; c < s.length; ++c)
      if (c == 0 || l[c] != l[c - 1]) row_spans_[span_count++] = {uint16_t(c), l[c]};
    spans = row_spans_.get();
  }
  writer_.row({chars(row), s.length, spans, span_count, s.marks, s.mark_count, texts(row)},
              line_end);
}

void Screen::end_screen(bool file_end) {
  int last = -1;  // the lowest row that shows something
  for (int r = ready_ - 1; r >= 0 && last < 0; --r)
    if (state(r).length > 0) last = r;
  int rows = std::max(last + 1, row_);  // the rows above the cursor are ended lines
  // "ab" at the file's end leaves the cursor on row 0, so that row is written without a line end.
  // After "ab" and a line end the cursor is on row 1, and row 0 ends a line.
  bool open = file_end && last == row_;
  for (int r = 0; r < rows; ++r) write_row(r, !(open && r == rows - 1));
  // Below them, the rows the cursor went to only to change colours: their sequences
  // still go out, in their order.
  for (int r = rows; r < ready_; ++r)
    if (state(r).mark_count > 0) write_row(r, false);
  ready_ = 0;
  row_ = column_ = 0;
  saved_row_ = saved_column_ = 0;
  move_to_row(0);
}

// On background 0 only existing cells need blanking; a coloured background is visible, so the row
// is lengthened to hold it.
void Screen::erase(int row, int from, int to) {
  int background = background_of(look_);
  RowState& s = state(row);
  if (background == 0) to = std::min(to, s.length);  // past the length it is blank already
  if (from >= to) return;
  reach(row, to);
  by_cell(row);
  std::memset(chars(row) + from, 0, std::size_t(to - from));
  std::fill(looks(row) + from, looks(row) + to, make_look(7, background, false));
  // Blank cells at the end are trimmed, even those left of `from`, so that the length still marks
  // the last cell that shows something.
  const unsigned char* c = chars(row);
  const Look* l = looks(row);
  while (s.length > 0 && c[s.length - 1] == 0 && background_of(l[s.length - 1]) == 0) --s.length;
}

// ---- the decoder's events

void Screen::text(const unsigned char* bytes, std::size_t len) {
  while (len > 0) {
    // Fetched anew on each pass, since next_row() changes the row. 100 bytes from column 70 of 80
    // are drawn as 10, 80 and 10.
    RowState& s = state(row_);
    int n = int(std::min(len, std::size_t(columns_ - column_)));
    if (column_ < s.length) {
      by_cell(row_);  // drawn over
    } else if (column_ > s.length) {
      reach(row_, column_);
    }
    std::memcpy(chars(row_) + column_, bytes, std::size_t(n));
    set_looks(row_, column_, column_ + n, look_);
    column_ += n;
    if (s.length < column_) s.length = column_;
    bytes += n;
    len -= std::size_t(n);
    if (column_ == columns_) next_row();  // past the last column: the next row's start
  }
}

void Screen::line_end() { next_row(); }

void Screen::carriage_return() { column_ = 0; }

void Screen::tab() { column_ = std::min(columns_ - 1, (column_ / kTabStop + 1) * kTabStop); }

bool Screen::apply(std::string_view sgr) {
  const std::size_t n = sgr.size();  // at least 3: "\033[m"
  uint64_t head = 0, tail = 0;
  if (n >= 8 && n <= 16) {
    std::memcpy(&head, sgr.data(), 8);
    std::memcpy(&tail, sgr.data() + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(&head, sgr.data(), 4);
    std::memcpy(&tail, sgr.data() + n - 4, 4);
  } else if (n == 3) {
    head = uint8_t(sgr[2]);
  }
  const uint16_t before = uint16_t(rendition_ | ice_ << 15);  // the look depends on `ice`
  Applied& a = applied_[(n + head * 31 + tail * 7 + before) % kAppliedKept];
  // The index is only a hash, so the whole key is compared; a different sequence in the same slot
  // is replaced.
  if (n <= 16 && a.before == before && a.length == n && a.head == head && a.tail == tail) {
    rendition_ = a.after;
    look_ = a.look;
    return a.as_dos;
  }
  Rendition r = Rendition::unpacked(rendition_);
  bool as_dos = r.apply(sgr);
  if (n <= 16) a = {before, r.packed(), r.look(ice_), as_dos, n, head, tail};
  rendition_ = r.packed();
  look_ = r.look(ice_);
  return as_dos;
}

void Screen::rendition(std::string_view sgr) {
  uint16_t before = rendition_;
  if (!apply(sgr) || ice_) return;
  RowState& s = state(row_);
  if (s.mark_count == kRowMarks || s.mark_bytes + int(sgr.size()) > kRowMarkBytes) return;
  // Kept in column order, after the marks that came before at the same column.
  int at = s.mark_count;
  while (at > 0 && s.marks[at - 1].column > column_) --at;
  if (at < s.mark_count)
    std::memmove(&s.marks[at + 1], &s.marks[at], std::size_t(s.mark_count - at) * sizeof(SgrMark));
  // Texts are stored in order of arrival while marks are sorted by column, so a mark finds its
  // text by offset only.
  s.marks[at] = {
      uint16_t(column_), uint8_t(s.mark_bytes), uint8_t(sgr.size()), before, rendition_, look_};
  std::memcpy(texts(row_) + s.mark_bytes, sgr.data(), sgr.size());
  s.mark_bytes += int(sgr.size());
  ++s.mark_count;
}

void Screen::control(char final, int first, int second) {
  // Moves count 0 as 1, but K and J read `first` itself, where 0 is a mode of its own.
  int n = std::max(first, 1);
  switch (final) {
    case 'A':
      move_to_row(std::max(0, row_ - n));
      break;
    case 'B':
      move_to_row(std::min(kRows - 1, row_ + n));
      break;
    case 'C':
      column_ = std::min(columns_ - 1, column_ + n);
      break;
    case 'D':
      column_ = std::max(0, column_ - n);
      break;
    case 'H':
    case 'f':
      // Positions count from 1 and are held to the screen: 25;80 is row 24, column 79, or column
      // 39 when 40 wide.
      move_to_row(std::min(kRows, n) - 1);
      column_ = std::min(columns_, std::max(second, 1)) - 1;
      break;
    case 's':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case 'u':
      move_to_row(saved_row_);
      column_ = std::min(saved_column_, columns_ - 1);
      break;
    case 'K':
      if (first == 0) erase(row_, column_, columns_);
      if (first == 1) erase(row_, 0, column_ + 1);
      if (first == 2) erase(row_, 0, columns_);
      break;
    case 'J':
      if (first == 2) {
        end_screen(false);
      } else if (first == 0) {  // to the end of the rows drawn so far
        erase(row_, column_, columns_);
        for (int r = row_ + 1; r < ready_; ++r) erase(r, 0, columns_);
      } else if (first == 1) {
        // Rows above the cursor are always ready, as move_to_row() clears each one on the way
        // down.
        for (int r = 0; r < row_; ++r) erase(r, 0, columns_);
        erase(row_, 0, column_ + 1);
      }
      break;
  }
}
