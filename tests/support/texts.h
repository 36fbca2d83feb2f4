// Named escape codes and text patterns the tests expect, spelled out here rather
// than taken from the programs: the ANSI codes, the ctime text of the query log, the
// finger servers' usage screens and banner.
#pragma once

#include <regex>
#include <string>

// ---- escape codes
#define ESC "\x1b"
#define RESET ESC "[0m"
#define LIGHTGRAY RESET  // the reports' LIGHTGRAY in ANSI output
#define LIGHTGREEN ESC "[1;32m"
#define RED ESC "[1;31m"
#define GREEN_MARK ESC "[0;32m\xFE"  // the finger servers' status mark
#define WHITE_BLANK ESC "[0;37m "
#define STATUS(text) GREEN_MARK WHITE_BLANK text

// The ctime text of the query log and directive T, without its line feed.
inline const char kCtimeRe[] =
    "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// ---- the finger servers' screens

inline const std::string kUsageTapperd =
    "\033[1;37mUSAGE:  tapperd\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] "
    "[-b]\r\n\n"
    "\033[1;33m-?\033[0;37m - Help screen (your looking at it!)\r\n"
    "\033[1;33m-s\033[0;37m - The Port # or Service name to bind to.\r\n"
    "\033[1;33m-p\033[0;37m - Protocol to use TCP or UDT.\r\n"
    "\033[1;33m-l\033[0;37m - Log output to file.\r\n"
    "\033[1;33m-b\033[0;37m - Beep each time somebody fingers ya.\r\n"
    "\033[0;37m";

inline const std::string kUsageTapperdi =
    "\033[1;37mUSAGE:  tapperdi\033[1;33m [-s port|service] [-p protocol] [-d] [-l logfile] "
    "[-b]\r\n\n"
    "\033[1;33m-?\033[0;37m - Help screen (your looking at it!)\r\n"
    "\033[1;33m-s\033[0;37m - Socket passed from inetd.\r\n"
    "\033[1;33m-u\033[0;37m - Path to the .USR files.\r\n"
    "\033[1;33m-l\033[0;37m - Log output to file.\r\n"
    "\033[1;33m-b\033[0;37m - Beep each time somebody fingers ya.\r\n"
    "\033[0;37m";

// The banner of `title` ("Tapperd" or "Tapperdi") with `kind` ("SERVER" or "INETD"),
// with the build date and time matched by pattern. Returns what follows the banner
// in `out`, or "<no banner>" when `out` does not begin with it.
inline std::string after_banner(const std::string& out, const std::string& title,
                                const std::string& kind) {
  const std::string head = "\033[0;37m\033[2J\033[1;37m" + title + " v1.05\xE1" +
                           "\033[1;34m   Enhanced Finger Server for OS2  *" + kind + "*\r\n" +
                           "\033[1;33mOrvexBBS tools project\r\n" + "\033[0;37mCompiled On:  ";
  if (out.compare(0, head.size(), head) != 0) return "<no banner>";
  static const std::regex stamp(
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}, "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.  All rights reserved\\.\r\n\n");
  std::smatch m;
  std::string rest = out.substr(head.size());
  if (!std::regex_search(rest, m, stamp, std::regex_constants::match_continuous))
    return "<no banner>";
  return rest.substr(m.length(0));
}
