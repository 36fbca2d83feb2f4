// orvview: shows bulletins and board screens as the callers see them, on a UTF-8
// terminal or as one web page: each file drawn on a screen as a caller's ANSI
// terminal draws it, then written out row by row. The files are read in pieces and
// the screen is bounded, so a file of any size needs no more memory than a small one.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "view/decoder.h"
#include "view/html.h"
#include "view/sauce.h"
#include "view/screen.h"
#include "view/terminal.h"
#include "view/utf8text.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUnreadable = 1, kExitUsage = 2 };

constexpr std::size_t kReadSize = 64 * 1024;
static_assert(Screen::kMaxColumns == 1000, "the usage and its message say 1 to 1000");
const char kStdinName[] = "standard input";

const char kUsage[] =
    "Usage: orvview [--html] [--title TEXT] [--columns N] FILE...\n"
    "Shows bulletins and board screens (code page 437, ANSI or brace colour codes)\n"
    "on a UTF-8 terminal as a caller's ANSI terminal draws them, or with --html as\n"
    "one web page on standard output. FILE - is standard input.\n"
    "\n"
    "  --html        write a web page, one section per file\n"
    "  --title TEXT  the page's title (default: the file names)\n"
    "  --columns N   draw N columns wide (1 to 1000; default: the file's SAUCE\n"
    "                record, else 80)\n"
    "  --help        show this text\n"
    "  --version     show the version\n";

class StdoutOutput : public Output {
 public:
  void write(const char* data, std::size_t len) override { std::fwrite(data, 1, len, stdout); }
};

struct Options {
  bool html = false;
  int columns = 0;  // 0: the file's SAUCE record, else 80
  bool title_given = false;
  std::string title;
  std::vector<std::string> files;
};

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "orvview: %s '%s'\nTry 'orvview --help'.\n", what,
               message_text(arg).c_str());
  return kExitUsage;
}

// The number of columns `text` gives (decimal, 1 to Screen::kMaxColumns), or 0.
int columns_value(const char* text) {
  int n = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    n = n * 10 + (*c - '0');
    if (n > Screen::kMaxColumns) return 0;
  }
  return n;
}

// Fills `opt` from the command line; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, Options& opt) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options_end || a == "-" || a.empty() || a[0] != '-') {
      opt.files.emplace_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--html") {
      opt.html = true;
    } else if (a == "--title") {
      if (i + 1 == argc) return usage_error("option needs a value:", argv[i]);
      opt.title = argv[++i];
      opt.title_given = true;
    } else if (a == "--columns") {
      if (i + 1 == argc) return usage_error("option needs a value:", argv[i]);
      opt.columns = columns_value(argv[++i]);
      if (opt.columns == 0) return usage_error("--columns takes 1 to 1000, not", argv[i]);
    } else if (a == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--version") {
      std::printf("orvview (OrvexBBS sysop kit) %s\n", ORVEX_VERSION);
      return kExitOk;
    } else {
      return usage_error("unknown option", argv[i]);
    }
  }
  if (opt.files.empty()) {
    std::fprintf(stderr,
                 "orvview: no file given (- reads standard input)\nTry 'orvview --help'.\n");
    return kExitUsage;
  }
  return -1;
}

std::string shown_name(const std::string& file) { return file == "-" ? kStdinName : file; }

// A message on standard error about the file `name`, its control bytes escaped.
void file_error(const std::string& name, int err) {
  std::fprintf(stderr, "orvview: %s: %s\n", message_text(shown_name(name)).c_str(),
               std::strerror(err));
}

// Opens the file `name` ("-": standard input); nullptr, with a message naming it,
// when it cannot be opened.
std::FILE* open_bulletin(const std::string& name) {
  std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!in) file_error(name, errno);
  return in;
}

// Reads the next piece of `in` into `buffer`; its length, or -1 after a read error
// (with a message naming the file `name`).
long read_piece(std::FILE* in, const std::string& name, unsigned char* buffer) {
  std::size_t n = std::fread(buffer, 1, kReadSize, in);
  if (n < kReadSize && std::ferror(in)) {
    file_error(name, errno);
    return n > 0 ? long(n) : -1;  // the bytes read before the error are still shown
  }
  return long(n);
}

void close_bulletin(std::FILE* in) {
  if (in == stdin)
    std::clearerr(stdin);
  else
    std::fclose(in);
}

// What the end of a file says about it: its SAUCE record, and where its text ends.
struct FileEnd {
  Sauce sauce;                // none read: no width, no title, no iCE colours
  long long text_bytes = -1;  // the bytes before the record and its comments; -1: all
};

// Reads the SAUCE record at the end of `in` when it can be positioned (a file, not a
// pipe or a terminal), then goes back to where it was.
FileEnd probe_end(std::FILE* in) {
  FileEnd end;
  off_t start = ftello(in);
  if (start < 0 || fseeko(in, 0, SEEK_END) != 0) {
    std::clearerr(in);
    return end;
  }
  off_t size = ftello(in);
  unsigned char record[kSauceRecordBytes];
  off_t text_end = size - off_t(kSauceRecordBytes);
  if (text_end >= start && fseeko(in, text_end, SEEK_SET) == 0 &&
      std::fread(record, 1, sizeof record, in) == sizeof record && read_sauce(record, &end.sauce)) {
    off_t comments = off_t(sauce_comment_bytes(end.sauce.comment_lines));
    unsigned char id[kSauceCommentIdBytes];
    if (comments > 0 && text_end - comments >= start &&
        fseeko(in, text_end - comments, SEEK_SET) == 0 &&
        std::fread(id, 1, sizeof id, in) == sizeof id && is_sauce_comment_block(id))
      text_end -= comments;
    end.text_bytes = text_end - start;
  }
  std::clearerr(in);
  fseeko(in, start, SEEK_SET);
  return end;
}

// Draws each of `files` on `screen` through `decoder`, between `begin(name, SAUCE
// title, columns)` and `end()`; `columns`: the width asked for, 0 for the file's own.
// A file that cannot be opened or whose first read fails (a directory) is left out.
// Returns the exit status.
template <typename Begin, typename End>
int show_files(const std::vector<std::string>& files, int columns, BulletinDecoder& decoder,
               Screen& screen, Begin begin, End end) {
  static unsigned char buffer[kReadSize];
  int status = kExitOk;
  for (const std::string& f : files) {
    std::FILE* in = open_bulletin(f);
    FileEnd file_end = in ? probe_end(in) : FileEnd();
    long n = in ? read_piece(in, f, buffer) : -1;
    if (n < 0) {
      if (in) close_bulletin(in);
      status = kExitUnreadable;
      continue;
    }
    const Sauce& sauce = file_end.sauce;
    int width = columns > 0         ? columns
                : sauce.columns > 0 ? std::min(sauce.columns, int(Screen::kMaxColumns))
                                    : Screen::kDefaultColumns;
    begin(shown_name(f), std::string_view(sauce.title), width);
    screen.begin(width, sauce.ice);
    long long left = file_end.text_bytes;  // -1: up to the file's end
    for (;;) {
      std::size_t use = std::size_t(n);
      if (left >= 0 && static_cast<long long>(use) > left) use = std::size_t(left);
      decoder.feed(buffer, use);
      if (left >= 0) left -= static_cast<long long>(use);
      if (std::size_t(n) < kReadSize || left == 0) break;
      n = read_piece(in, f, buffer);
      if (n < 0) break;
    }
    if (std::ferror(in)) status = kExitUnreadable;
    decoder.finish();
    screen.finish();
    close_bulletin(in);
    end();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (int status = parse(argc, argv, opt); status >= 0) return status;

  static char out_buffer[kReadSize];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  StdoutOutput out;
  int status;
  if (opt.html) {
    if (!opt.title_given) {
      for (const std::string& f : opt.files)
        opt.title += (opt.title.empty() ? "" : ", ") + shown_name(f);
    }
    HtmlPage page(out, opt.title, opt.files.size() > 1);
    Screen screen(page);
    BulletinDecoder decoder(screen);
    status = show_files(
        opt.files, opt.columns, decoder, screen,
        [&](const std::string& name, std::string_view title, int columns) {
          page.begin_file(name, title, columns);
        },
        [&] { page.end_file(); });
    page.end();
  } else {
    TerminalView view(out);
    Screen screen(view);
    BulletinDecoder decoder(screen);
    status = show_files(
        opt.files, opt.columns, decoder, screen, [](const std::string&, std::string_view, int) {},
        [&] { view.end_file(); });
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "orvview: cannot write standard output: %s\n", std::strerror(errno));
    return kExitUnreadable;
  }
  return status;
}
