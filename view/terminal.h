// A bulletin's screens on a UTF-8 terminal, row by row: code page 437 in UTF-8, the
// colours as ANSI SGR sequences and line ends, nothing else that a terminal would
// act on (no cursor move, no mode change).
//
// The file's own SGR sequences are written where they came, as they stood, when
// they are ones a terminal shows as a DOS screen does; each cell the terminal would
// then show in another look than the screen holds (drawn over, say, or in iCE
// colours) gets a sequence of the view's own first: "\033[0", ";1" for the light
// half, ";3n" and ";4n" (";10n" for a bright background) for colours other than the
// defaults, ";5" for blink, "m". A blank cell or a space needs only its background.
#pragma once

#include "view/output.h"
#include "view/rendition.h"
#include "view/screen.h"

class TerminalView : public ScreenWriter {
 public:
  explicit TerminalView(Output& out) : out_(out) {}

  void row(const ScreenRow& row, bool line_end) override;

  // Ends one file: the colours reset ("\033[0m"), then a line end when the file's
  // last row had none, so what follows starts clean on a line of its own. All of
  // the file is then written to the output.
  void end_file();

 private:
  // Writes `n` cells in `look`.
  void write_cells(const unsigned char* chars, int n, Look look);
  // One of the file's own sequences, written when the terminal's state is known.
  void pass_on(const ScreenRow& row, const SgrMark& mark);
  // The view's own sequence for `look`.
  void set_look(Look look);

  OutputBuffer out_;
  Look look_ = kDefaultLook;              // what the terminal shows text in now
  uint16_t told_ = Rendition().packed();  // what it was told (packed), when `known_`
  bool known_ = true;                     // false after a bright background (";10n")
  bool line_open_ = false;                // cells since the last line end
};
