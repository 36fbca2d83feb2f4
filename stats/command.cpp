// orvstats' command line into Wants and ConfigFile, then the run.
//
//   orvstats [-flags...] [@configfile]
//
// Flags are letters after a '-', case matters; several may share one argument.
#include "command.h"

#include <cstdio>

#include "exit_status.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "run.h"
#include "userfile.h"

namespace {

constexpr int kUsageWidth = 72;

const char* const kUsage[] = {
    " OrvexBBS User Statistics Generator",
    "",
    " Usage:",
    "",
    "    ORVSTATS [flags] @[Config File]",
    "",
    " Where:",
    "    flags: (initiated by a hypen (-))",
    "      -D[k|n] Top Ten Downloaders by Kbyte | Number",
    "      -U[k|n] Top Ten Uploaders by Kbyte | Number",
    "      -C      Top Ten Callers",
    "      -T      Top Ten Time Leeches        -W   Twit/Moron List",
    "      -M      Top Ten Message Posters     -I   Birthday List",
    "      -B      Number Of calls Breakdown   -P   Computer Breakdown",
    "      -O      Other Miscellaneous Stats   -G   User Group Breakdown",
    "      -*      Generate All Stats          -L   User List",
    "      -[h|?]  This Screen                 -A   Age Breakdown",
    "",
    " Note:",
    "    - Case IS important",
};

// The bit of a single-report letter (A B C G I L M O P T W), or 0 for any other
// character.
int32_t single_report_bit(char c) {
  if (c == 0) return 0;
  for (const ReportRun& r : kReportOrder)
    if (r.letter == c) return r.bit;
  return 0;
}

// The usage screen, on standard error.
void outputhelp() {
  console_err("\n");
  for (const char* line : kUsage) console_err("%-*s\n", kUsageWidth, line);
}

// One reading of the command line. The line is read twice: first silently, for
// Wants and ConfigFile, then again to show its warnings where they stay on the
// screen: after the banner, or before the usage screen when nothing is run.
struct Reading {
  bool speak = false;           // this reading shows the warnings
  bool help = false;            // -h or -? was met: the usage screen, nothing run
  bool not_understood = false;  // an argument or a flag was ignored
};

// The download pair (D) or the upload pair (U).
struct Pair {
  int32_t kbyte, number;  // the bits of Dk / Dn (Uk / Un)
  const char* complaint;  // printf format with %c, for any other companion
};

// The companion of the D or U at flags[i]: k and n, in either order, set the pair's
// bits; a single-report letter is left to be read as a flag of its own; anything
// else is named in a warning and consumed. Returns the index of the last character
// consumed.
int pair_flag(const char* flags, int i, const Pair& pair, Reading& reading) {
  char next = flags[i + 1];
  if (next == 'k' || next == 'n') {
    Wants |= next == 'k' ? pair.kbyte : pair.number;
    char other = next == 'k' ? 'n' : 'k';
    if (flags[i + 2] == other) {
      Wants |= other == 'k' ? pair.kbyte : pair.number;
      return i + 2;
    }
    return i + 1;
  }
  if (single_report_bit(next)) return i;  // handled as a flag of its own
  reading.not_understood = true;
  if (reading.speak) console_err(pair.complaint, next);
  // The terminator itself is what is named at the end of the argument; never step
  // past it.
  return next ? i + 1 : i;
}

// The flags of one argument into Wants. Stops at a flag that asks for the usage
// screen (reading.help): the flags after it are not read.
void flag_group(const char* flags, Reading& reading) {
  static const Pair kDownload{report_bit::TTDK, report_bit::TTDN,
                              "Incorrect Download Paramater %c... Ignored\n"};
  static const Pair kUpload{report_bit::TTUK, report_bit::TTUN,
                            "Incorrect Upload Paramater %c... Ignored\n"};
  for (int i = 1; flags[i]; ++i) {
    char c = flags[i];
    if (c == '*') {
      Wants |= kAllReports;
    } else if (c == '?' || c == 'h') {
      reading.help = true;
      return;
    } else if (c == 'D') {
      i = pair_flag(flags, i, kDownload, reading);
    } else if (c == 'U') {
      i = pair_flag(flags, i, kUpload, reading);
    } else if (int32_t bit = single_report_bit(c)) {
      Wants |= bit;
    } else {
      reading.not_understood = true;
      if (reading.speak) console_err("Warning: Flag %c not recognised... Ignored\n", c);
    }
  }
}

// Reads ArgV[1..ArgC-1] into Wants and ConfigFile, showing the warnings when
// `speak` is set. An argument that begins with neither '-' nor '@' is ignored
// without a message, but counts as not understood.
Reading read_command_line(int ArgC, char** ArgV, bool speak) {
  Reading reading;
  reading.speak = speak;
  for (int i = 1; i < ArgC && !reading.help; ++i) {
    const char* arg = ArgV[i];
    if (arg[0] == '-') {
      flag_group(arg, reading);
    } else if (arg[0] == '@') {
      if (arg[1]) ConfigFile = arg + 1;  // any length: the argument itself is kept
    } else {
      reading.not_understood = true;
    }
  }
  return reading;
}

}  // namespace

int orvstats_main(int ArgC, char** ArgV) {
  if (ArgC <= 1) {
    outputhelp();
    return kExitOk;
  }
  const Reading reading = read_command_line(ArgC, ArgV, false);
  const int status = reading.not_understood ? kExitNotUnderstood : kExitOk;
  if (reading.help || Wants == 0) {  // nothing to run: the usage screen after the warnings
    read_command_line(ArgC, ArgV, true);
    outputhelp();
    return status;
  }
  if (!premain()) {
    read_command_line(ArgC, ArgV, true);  // no banner follows: shown at once
    return kExitNoUserFile;
  }
  banner();
  read_command_line(ArgC, ArgV, true);  // below the banner, so they stay on the screen
  run_reports();
  dos_close(users);
  return status;
}
