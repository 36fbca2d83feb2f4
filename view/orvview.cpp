// orvview: shows bulletins as the callers see them, on a UTF-8 terminal or as one web
// page. The files are read in pieces, so a file of any size needs no more memory
// than a small one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "view/decoder.h"
#include "view/html.h"
#include "view/terminal.h"
#include "view/utf8text.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUnreadable = 1, kExitUsage = 2 };

constexpr std::size_t kReadSize = 64 * 1024;
const char kStdinName[] = "standard input";

const char kUsage[] =
    "Usage: orvview [--html] [--title TEXT] FILE...\n"
    "Shows bulletins (code page 437, ANSI or brace colour codes) on a UTF-8 terminal,\n"
    "or with --html as one web page on standard output. FILE - is standard input.\n"
    "\n"
    "  --html        write a web page, one section per file\n"
    "  --title TEXT  the page's title (default: the file names)\n"
    "  --help        show this text\n"
    "  --version     show the version\n";

class StdoutOutput : public Output {
 public:
  void write(const char* data, std::size_t len) override { std::fwrite(data, 1, len, stdout); }
};

struct Options {
  bool html = false;
  bool title_given = false;
  std::string title;
  std::vector<std::string> files;
};

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "orvview: %s '%s'\nTry 'orvview --help'.\n", what,
               message_text(arg).c_str());
  return kExitUsage;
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

// Shows each of `files` through `decoder`, between `begin(name)` and `end()`; a file
// that cannot be opened or whose first read fails (a directory) is left out. Returns
// the exit status.
template <typename Begin, typename End>
int show_files(const std::vector<std::string>& files, BulletinDecoder& decoder, Begin begin,
               End end) {
  static unsigned char buffer[kReadSize];
  int status = kExitOk;
  for (const std::string& f : files) {
    std::FILE* in = open_bulletin(f);
    long n = in ? read_piece(in, f, buffer) : -1;
    if (n < 0) {
      if (in) close_bulletin(in);
      status = kExitUnreadable;
      continue;
    }
    begin(shown_name(f));
    for (;;) {
      decoder.feed(buffer, std::size_t(n));
      if (std::size_t(n) < kReadSize) break;
      n = read_piece(in, f, buffer);
      if (n < 0) break;
    }
    if (std::ferror(in)) status = kExitUnreadable;
    decoder.finish();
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
    BulletinDecoder decoder(page);
    status = show_files(
        opt.files, decoder, [&](const std::string& name) { page.begin_file(name); },
        [&] { page.end_file(); });
    page.end();
  } else {
    TerminalView view(out);
    BulletinDecoder decoder(view);
    status = show_files(
        opt.files, decoder, [](const std::string&) {}, [&] { view.end_file(); });
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "orvview: cannot write standard output: %s\n", std::strerror(errno));
    return kExitUnreadable;
  }
  return status;
}
