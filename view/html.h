// Bulletins as one self-contained web page: UTF-8, no script and nothing loaded from
// elsewhere, each bulletin's screens in a black box of 80 monospace columns (or the
// width it is drawn in) in the colours of the DOS palette. Every character of a
// bulletin, a file name or a title is written as text, never as markup.
//
//   <!DOCTYPE html> ... <title>TITLE</title><style>...</style></head><body>
//   <section>                      one per file
//   <h2>NAME</h2>                  only when the page holds several files
//   <h2 class="title">TITLE</h2>   only when the file's SAUCE record has a title
//   <pre class="bulletin">         style="width: Nch" added when not 80 columns
//   text<span class="f14 b1">text</span>...   row by row, a span per look
//   </pre>
//   </section>
//   </body></html>
#pragma once

#include <string_view>

#include "view/output.h"
#include "view/screen.h"

class HtmlPage : public ScreenWriter {
 public:
  // Writes the page's head with `title`; `headed`: each section gets its file's name
  // as a heading.
  HtmlPage(Output& out, std::string_view title, bool headed);

  // Starts the section of the file called `name`, with the title `sauce_title` (code
  // page 437; none when empty) drawn `columns` wide.
  void begin_file(std::string_view name, std::string_view sauce_title = {},
                  int columns = Screen::kDefaultColumns);
  void row(const ScreenRow& row, bool line_end) override;
  // Ends the section; the next file starts in the default colours again. All of
  // the section is then written to the output.
  void end_file();
  // Ends the page.
  void end();

 private:
  // The span of the colours `fg` on `bg` is the open one.
  void settle_span(int fg, int bg);

  Output& out_;
  OutputBuffer buffer_;  // the sections' bytes on their way to out_
  bool headed_;
  int open_fg_ = -1, open_bg_ = -1;  // colours of the open span; -1 when none is open
};

// `text` as HTML text: valid UTF-8 kept, each invalid byte as U+FFFD, control
// characters left out, and "&", "<", ">", '"' written as character references.
void write_html_text(Output& out, std::string_view text);
