// A bulletin on a UTF-8 terminal: code page 437 in UTF-8, the colours as ANSI SGR
// sequences, nothing else that a terminal would act on.
#pragma once

#include "view/decoder.h"
#include "view/output.h"

class TerminalView : public BulletinSink {
 public:
  explicit TerminalView(Output& out) : out_(out) {}

  void text(const unsigned char* bytes, std::size_t len) override;
  void line_end() override;
  void rendition(std::string_view sgr) override;

  // Ends one file: the colours reset ("\033[0m"), then a line end when the file's
  // last line had none, so what follows starts clean on a line of its own. All of
  // the file is then written to the output.
  void end_file();

 private:
  OutputBuffer out_;
  bool line_open_ = false;  // text since the last line end
};
