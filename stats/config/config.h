// The program-wide settings records that readconfig fills once per run and every
// report reads afterwards. Text fields are zero-terminated; a field of width N holds
// at most N - 1 characters.
#pragma once

#include <array>
#include <cstdint>

typedef struct _Config_File_Info {
  char sysop[36];    // the sysop's user name, left out of every figure
  char bbsname[60];  // centred under every report title
  char apath[36];    // the BBS directory holding users. and system/
  char type[6];      // "ANSI" or "ORVEX" once readconfig is done
} CONFIG;

typedef struct _Colours {
  char textcolour[13];  // colour names, upper case once readconfig is done
  char linecolour[13];
  char namecolour[13];
  char datacolour[13];
  char namecode[8];  // the codes the reports write, derived from the names
  char datacode[8];
  char textcode[8];
  char linecode[8];
} COLOUR;

typedef struct _File_Names {
  char dkfile[36];
  char dnfile[36];
  char ukfile[36];
  char unfile[36];
  char clfile[36];
  char mpfile[36];
  char tlfile[36];
  char cbfile[36];
  char msfile[36];
  char twfile[36];
  char bdfile[36];
  char cofile[36];
  char ugfile[36];
  char ulfile[36];
  char abfile[36];
} FILES;

typedef struct _KEYWORD {
  const char* Name;
  int16_t Number;
} KEYWORD;

extern CONFIG config;
extern COLOUR colour;
extern FILES files;
// The keyword table: 23 rows in the order LookupKeyword tries them, numbered 1 to
// 23, and a terminating row with a null Name.
constexpr int kKeywords = 23;
extern const std::array<KEYWORD, kKeywords + 1> KeyWord;

// The whole configuration step: defaults, the file named by ConfigFile, the
// trailing-backslash rule for apath, upper case for colours and type, the TYPE
// check and the four colour codes.
void readconfig();
// Applies the lines of the file `cfg`; 0 when it was read, -1 when it cannot be opened.
int ReadConfig(const char* cfg);
// The Number of the keyword row equal to `Lookfor` ignoring case, else 0.
int16_t LookupKeyword(const char* Lookfor);
