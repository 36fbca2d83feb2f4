// mkusers: writes the sample board's user file, examples/bbs/users.
//
//   mkusers PATH
//
// The users are a fixed table, so the file is the same on every run and every host
// (numbers are stored little-endian by UserRecord). Among them: the sysop with the
// highest counters (left out of every report), ties and zeros in every counter,
// both genders and a few unset, birthdays across the year, every computer type and
// group of system/Computer. and system/groups., and two twits.
#include <cstdio>

#include "userrecord.h"

namespace {

// One row of the table, filled by position in kUsers, so the order of the fields here is the order
// of the values in every row. Moving or adding a field means rewriting all the rows.
struct SampleUser {
  const char* name;
  // 'M' or 'F', or 0 for a user whose gender is unset, as in Quentin Ashby's row.
  char gender;
  // The full year, such as 1968; an unset birthday has 0 for year, month and day alike.
  short year;
  // Both count from 1, so 3, 14 is the 14th of March.
  signed char month, day;
  // 0 leaves the type unset.
  unsigned short computer;  // 1 = first line of system/Computer.
  int group;                // a NUMBER of system/groups.
  // Seven plain ints in a row: two values swapped in a table row still compile and only show up as
  // odd figures in the reports. The ul and dl pairs hold a count first (ulnum, dlnum) and then an
  // amount (ulk, dlk).
  int calls, ulnum, dlnum, ulk, dlk, posts, minutes;
  // Becomes the kTwit bit of the record's attributes; a row with false gets attributes of 0.
  bool twit;
  // 0 stands with the user who has no calls at all, Cyril Moreau.
  int last_logon;  // seconds since 1970, UTC
};

// Seconds in a day, the step for the logon times below.
constexpr int kDay = 86400;
// Logon times are offsets from this day, which keeps them independent of the clock and the time
// zone. Offset 0 is the 1st, so + 29 * kDay is 30 December 1995, and - 60 * kDay is 2 October
// 1995. The largest offset used, 30 days, gives 820368000, which fits a 32-bit int.
constexpr int kDec1995 = 817776000;  // 1995-12-01 00:00 UTC

// Row order is record order in the file. Equal values are deliberate test material, so changing
// one number can undo a tie: Alice Carter, Ulrich Baumann and Hiroshi Tanaka all have 412 calls
// and 9120 minutes, while Alice, Maria Rossi and Hiroshi share 233 posts. The twit Lamer Larry has
// enough downloads (388) to come close behind the leaders.
const SampleUser kUsers[] = {
    // name                    g    born         cpu grp  calls ul# dl#  ulk    dlk   posts mins
    // twit last logon
    {"Alice Carter", 'F', 1968, 3, 14, 1, 10, 412, 35, 120, 4210, 15320, 233, 9120, false,
     kDec1995 + 29 * kDay},
    {"Bob Hennessy", 'M', 1972, 7, 2, 2, 10, 298, 12, 301, 1100, 40210, 87, 12044, false,
     kDec1995 + 28 * kDay},
    {"Carlos Mendes", 'M', 1975, 11, 30, 1, 10, 298, 0, 44, 0, 3120, 12, 2410, false,
     kDec1995 + 10 * kDay},
    {"Dana Whitfield", 'F', 1980, 1, 1, 4, 5, 17, 2, 9, 310, 880, 0, 340, false,
     kDec1995 + 2 * kDay},
    {"Night Owl", 'M', 1960, 6, 21, 1, 100, 5120, 640, 2200, 99999, 250000, 4100, 99000, false,
     kDec1995 + 30 * kDay},
    {"Eddie Vasquez", 'M', 1977, 2, 29, 5, 10, 150, 60, 60, 8800, 8800, 150, 6000, false,
     kDec1995 + 27 * kDay},
    {"Fiona MacLeod", 'F', 1971, 12, 25, 2, 90, 733, 88, 410, 15200, 61200, 1290, 30450, false,
     kDec1995 + 30 * kDay},
    {"Gus Papadopoulos", 'M', 1958, 4, 9, 6, 10, 88, 4, 70, 120, 9040, 33, 2900, false,
     kDec1995 + 5 * kDay},
    {"Hannah Brooks", 'F', 1983, 8, 17, 3, 5, 1, 0, 0, 0, 0, 0, 12, false, kDec1995 - 60 * kDay},
    {"Ivan Petrov", 'M', 1969, 10, 3, 1, 10, 150, 21, 150, 2600, 22010, 410, 7710, false,
     kDec1995 + 21 * kDay},
    {"Jasmine Okafor", 'F', 1979, 5, 5, 4, 10, 64, 9, 33, 1450, 4100, 64, 1980, false,
     kDec1995 + 14 * kDay},
    {"Kurt Lindqvist", 'M', 1966, 9, 12, 7, 10, 201, 150, 12, 30400, 780, 12, 5120, false,
     kDec1995 + 25 * kDay},
    {"Lamer Larry", 'M', 1981, 4, 1, 1, 1, 46, 0, 388, 0, 59900, 3, 8800, true,
     kDec1995 + 29 * kDay},
    {"Maria Rossi", 'F', 1974, 6, 30, 2, 10, 150, 35, 88, 4210, 9100, 233, 6000, false,
     kDec1995 + 26 * kDay},
    {"Ned Kowalski", 'M', 1962, 2, 14, 1, 5, 2, 0, 1, 0, 14, 0, 25, false, kDec1995 - 200 * kDay},
    {"Olga Sorensen", 'F', 1976, 3, 14, 3, 10, 322, 44, 190, 6100, 19800, 702, 11020, false,
     kDec1995 + 30 * kDay},
    {"Pete \"Wires\" O'Brien", 'M', 1970, 7, 4, 5, 90, 890, 310, 402, 41000, 52000, 2010, 40110,
     false, kDec1995 + 30 * kDay},
    {"Quentin Ashby", 0, 0, 0, 0, 0, 5, 1, 0, 0, 0, 0, 0, 5, false, kDec1995 - 400 * kDay},
    {"Rosa Delgado", 'F', 1985, 10, 31, 4, 10, 57, 3, 20, 200, 2100, 57, 1400, false,
     kDec1995 + 12 * kDay},
    {"Sam Whitaker", 'M', 1955, 1, 20, 6, 10, 120, 18, 64, 1900, 7300, 150, 4410, false,
     kDec1995 + 19 * kDay},
    {"Tanya Ivanova", 'F', 1978, 11, 11, 1, 10, 99, 11, 99, 990, 9900, 99, 3300, false,
     kDec1995 + 23 * kDay},
    {"Ulrich Baumann", 'M', 1964, 8, 8, 7, 10, 412, 70, 230, 9050, 28000, 508, 9120, false,
     kDec1995 + 29 * kDay},
    {"Vera Novak", 'F', 1982, 12, 1, 2, 5, 3, 0, 2, 0, 120, 1, 44, false, kDec1995 + 1 * kDay},
    {"Walt Henderson", 'M', 1950, 5, 17, 1, 10, 260, 26, 140, 3300, 17700, 880, 8200, false,
     kDec1995 + 24 * kDay},
    {"Xena Warrior Princess", 'F', 1984, 9, 9, 3, 1, 12, 0, 75, 0, 12000, 0, 1900, true,
     kDec1995 + 20 * kDay},
    {"Yusuf Demir", 'M', 1973, 6, 21, 4, 10, 175, 52, 175, 5200, 17500, 175, 5200, false,
     kDec1995 + 22 * kDay},
    {"Zoe Chambers", 'F', 1986, 2, 28, 5, 5, 8, 1, 4, 50, 400, 8, 160, false, kDec1995 + 8 * kDay},
    {"Arthur Penhaligon", 'M', 1961, 3, 3, 8, 10, 33, 0, 0, 0, 0, 33, 990, false,
     kDec1995 + 15 * kDay},
    {"Bartholomew Featherstonehaugh-Smith", 'M', 1967, 4, 23, 2, 90, 520, 97, 300, 12000, 33100,
     1290, 21000, false, kDec1995 + 30 * kDay},
    {"Cyril Moreau", 'M', 1979, 7, 14, 1, 10, 0, 0, 0, 0, 0, 0, 0, false, 0},
    {"Deirdre Flanagan", 'F', 1970, 10, 10, 6, 10, 142, 14, 88, 1600, 8800, 320, 4400, false,
     kDec1995 + 18 * kDay},
    {"Emeka Nwosu", 'M', 1976, 1, 15, 3, 10, 298, 40, 160, 5100, 21000, 640, 9900, false,
     kDec1995 + 28 * kDay},
    {"Freya Halvorsen", 'F', 1988, 5, 29, 4, 5, 5, 0, 3, 0, 90, 2, 70, false, kDec1995 + 3 * kDay},
    {"Gordon Blackwood", 'M', 1957, 12, 24, 7, 10, 77, 7, 77, 770, 7700, 77, 2600, false,
     kDec1995 + 11 * kDay},
    {"Hiroshi Tanaka", 'M', 1974, 8, 15, 1, 10, 412, 61, 211, 7010, 26500, 233, 9120, false,
     kDec1995 + 30 * kDay},
    {"Isla Fergusson", 'F', 1981, 3, 8, 2, 10, 66, 5, 41, 480, 5100, 120, 2100, false,
     kDec1995 + 16 * kDay},
};

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted; a wrong count exits with 2, a file error with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkusers PATH\n");
    return 2;
  }
  // Replaces whatever the path held before; binary mode keeps the record bytes free of newline
  // translation.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  for (const SampleUser& u : kUsers) {
    // A new record for each row, so nothing carries over from the user before.
    UserRecord r;
    // The setters chain and name their fields, so their order here need not follow SampleUser's.
    r.name(u.name)
        .gender(u.gender)
        .birth(u.year, u.month, u.day)
        .computer_type(u.computer)
        .group(u.group)
        .numcalls(u.calls)
        .ulnum(u.ulnum)
        .dlnum(u.dlnum)
        .ulk(u.ulk)
        .dlk(u.dlk)
        .numposts(u.posts)
        .totalminsever(u.minutes)
        .last_logon(u.last_logon)
        .attribs(u.twit ? UserRecord::kTwit : 0);
    // Records go out back to back, with no header or separator between them.
    std::fwrite(r.bytes().data(), 1, r.bytes().size(), out);
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only here; hence the
  // check before reporting success.
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
