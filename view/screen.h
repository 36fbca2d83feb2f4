// The screen a bulletin is drawn on, as a caller's ANSI terminal draws it: a canvas
// `columns` wide (80, a SAUCE record's width, or --columns), each cell a code page
// 437 character and the look it shows in (view/rendition.h).
//
// The decoder's events draw on it:
//   text        at the cursor, which moves on; past the last column it goes on at
//               the start of the next row
//   line end    the start of the next row; a carriage return the start of this one
//   tab         the next column that is a multiple of 8 (at most the last)
//   ESC[nA/B    up or down n rows (1 when n is 0 or missing), ESC[nC/D right or left
//               n columns; never past an edge of the screen
//   ESC[r;cH/f  row r, column c (1 when missing), counted from the screen's top row
//   ESC[s/u     save the cursor, and back to where it was saved
//   ESC[nK      erase the row from the cursor (n 0), up to it (1) or whole (2)
//   ESC[nJ      erase the screen from the cursor (n 0) or up to it (1); erased cells
//               are blank in the current background colour
//   ESC[2J      the clear screen: this screen ends and the next begins blank, with
//               the cursor at the top left (as does "{CS")
// and a rendition sets the look of the text drawn after it.
//
// Bounded: the screen holds kRows rows. A line end or a wrap on the last of them
// makes the top row final: it is written out, the others move up a row, and rows
// and positions count from the new top. So a file of any length is drawn in the
// same memory, and a screen taller than kRows shows as all of its rows did, save
// that nothing can be drawn on the rows already written out.
//
// The rows go to a ScreenWriter in order, each once, when they are final: when they
// leave the top, when the screen ends (a clear screen, the file's end). A screen's
// rows are those up to the last one that shows something or the one above the
// cursor, whichever is lower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "view/decoder.h"
#include "view/rendition.h"

// Where the file's own SGR sequence arrived on a row, so that a rendering can pass
// it on as it stood: `column` the cursor's column, the text at `offset` in the row's
// texts, the rendition (packed) it was applied to, the one it gave and the look of
// text in that one.
struct SgrMark {
  uint16_t column;
  uint8_t offset;
  uint8_t length;
  uint16_t before;
  uint16_t after;
  Look look;
};

// From `column` on, up to the next span or the row's end, a row's cells show `look`.
struct LookSpan {
  uint16_t column;
  Look look;
};

// One row of a screen, final.
struct ScreenRow {
  const unsigned char* chars;  // `length` cells, code page 437; 0 is a blank cell
  int length;                  // up to the last cell that shows something
  const LookSpan* spans;       // their looks: the first span at column 0; none when empty
  int span_count;
  const SgrMark* marks;  // in column order (of one column, in the order they came)
  int mark_count;
  const char* texts;  // the marks' sequences
};

class ScreenWriter {
 public:
  virtual ~ScreenWriter() = default;
  // The next row; `line_end`: the row ends a line (every row but the last of a file
  // when the cursor is left on it).
  virtual void row(const ScreenRow& row, bool line_end) = 0;
};

class Screen : public BulletinSink {
 public:
  static constexpr int kRows = 1000;
  static constexpr int kDefaultColumns = 80;
  static constexpr int kMaxColumns = 1000;
  // The SGR sequences kept per row, and their bytes: those past either bound are
  // applied all the same, but not kept (a rendering writes its own sequence then).
  static constexpr int kRowMarks = 32;
  static constexpr int kRowMarkBytes = 256;
  // The looks of a row drawn from left to right are kept as spans, this many; a
  // row drawn over, erased or of more looks keeps a look per cell.
  static constexpr int kRowSpans = 32;

  explicit Screen(ScreenWriter& writer);

  // Starts a file on a blank screen `columns` wide (1..kMaxColumns), in the default
  // look; `ice`: blink shows as a bright background (the SGR sequences are then not
  // kept: theirs would blink on a terminal).
  void begin(int columns, bool ice);
  // Ends the file: the rows left are written out.
  void finish();

  void text(const unsigned char* bytes, std::size_t len) override;
  void line_end() override;
  void carriage_return() override;
  void tab() override;
  void rendition(std::string_view sgr) override;
  void control(char final, int first, int second) override;

 private:
  struct RowState {
    int length;      // as ScreenRow's
    int span_count;  // the spans kept; kByCell: the looks are kept cell by cell
    int mark_count;
    int mark_bytes;
    LookSpan spans[kRowSpans];
    SgrMark marks[kRowMarks];
  };
  static constexpr int kByCell = -1;

  // An SGR sequence of up to 16 bytes met before, and what it did: its length and
  // its first and last 8 bytes (which overlap when it is shorter: together they are
  // the whole sequence), the rendition (packed, with iCE colours in bit 15) it was
  // applied to, the one it gave and its look.
  struct Applied {
    uint16_t before = 0x7FFF;  // 0x7FFF (no rendition packs to it): nothing kept
    uint16_t after = 0;
    Look look = kDefaultLook;
    bool as_dos = false;
    std::size_t length = 0;
    uint64_t head = 0, tail = 0;
  };
  static constexpr int kAppliedKept = 16;

  unsigned char* chars(int row) { return chars_.get() + std::size_t(slot(row)) * columns_; }
  Look* looks(int row) { return looks_.get() + std::size_t(slot(row)) * columns_; }
  RowState& state(int row) { return rows_[slot(row)]; }
  char* texts(int row) { return texts_.get() + std::size_t(slot(row)) * kRowMarkBytes; }
  int slot(int row) const {  // rows count from the top, which moves round the ring
    int s = top_ + row;
    return s < kRows ? s : s - kRows;
  }

  // The cursor to row `row` (within the screen), the rows down to it made ready.
  void move_to_row(int row);
  // The next row's start, scrolling when the cursor is on the last row.
  void next_row();
  // Writes out the screen's rows; `file_end`: the last row ends no line when the
  // cursor is on it. The screen is then blank, with the cursor at the top left.
  void end_screen(bool file_end);
  void clear_row(int row);
  // The looks of `row` from now on cell by cell.
  void by_cell(int row);
  // Cells [from, to) of `row` in `look`.
  void set_looks(int row, int from, int to, Look look);
  // Makes `row` at least `column` cells long, blank ones added.
  void reach(int row, int column);
  // Blanks columns [from, to) of `row` in the current background.
  void erase(int row, int from, int to);
  void write_row(int row, bool line_end);
  // Applies `sgr` to the rendition and sets the look; whether every parameter was
  // one of the DOS screen's. Short sequences met before are not read again.
  bool apply(std::string_view sgr);

  ScreenWriter& writer_;
  int columns_ = kDefaultColumns;
  bool ice_ = false;
  std::unique_ptr<unsigned char[]> chars_;  // kRows rows of kMaxColumns cells at most
  std::unique_ptr<Look[]> looks_;
  std::unique_ptr<RowState[]> rows_;
  std::unique_ptr<char[]> texts_;
  std::unique_ptr<LookSpan[]> row_spans_;  // a row kept cell by cell, as spans for writing
  int top_ = 0;                            // the slot of the screen's top row
  int ready_ = 0;  // rows [0, ready_) are made ready: cleared since the screen began
  int row_ = 0, column_ = 0;
  int saved_row_ = 0, saved_column_ = 0;
  uint16_t rendition_ = Rendition().packed();
  Look look_ = kDefaultLook;
  Applied applied_[kAppliedKept];
};
