// Bulletins as one self-contained web page: UTF-8, no script and nothing loaded from
// elsewhere, each bulletin in a black box of 80 monospace columns in the colours of
// the DOS palette. Every character of a bulletin, a file name or the title is
// written as text, never as markup.
//
//   <!DOCTYPE html> ... <title>TITLE</title><style>...</style></head><body>
//   <section>                      one per file
//   <h2>NAME</h2>                  only when the page holds several files
//   <pre class="bulletin">
//   text<span class="f14">text</span>...
//   </pre>
//   </section>
//   </body></html>
#pragma once

#include <string_view>

#include "view/decoder.h"
#include "view/output.h"
#include "view/rendition.h"

class HtmlPage : public BulletinSink {
 public:
  // Writes the page's head with `title`; `headed`: each section gets its file's name
  // as a heading.
  HtmlPage(Output& out, std::string_view title, bool headed);

  // Starts the section of the file called `name`.
  void begin_file(std::string_view name);
  void text(const unsigned char* bytes, std::size_t len) override;
  void line_end() override;
  void rendition(std::string_view sgr) override;
  // Ends the section; the next file starts in the default colours again. All of
  // the section is then written to the output.
  void end_file();
  // Ends the page.
  void end();

 private:
  void settle_span();  // before text: the span of the current colours is open

  Output& out_;
  OutputBuffer buffer_;  // the sections' bytes on their way to out_
  bool headed_;
  Rendition rendition_;
  int open_fg_ = -1, open_bg_ = -1;  // colours of the open span; -1 when none is open
};

// `text` as HTML text: valid UTF-8 kept, each invalid byte as U+FFFD, control
// characters left out, and "&", "<", ">", '"' written as character references.
void write_html_text(Output& out, std::string_view text);
