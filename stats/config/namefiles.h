// The BBS's computer type and security group name files, read into fixed tables of
// 20 rows for the two tally reports.
//
// Both files are DOS text read in pieces of at most 63 characters (fgets into a
// 64-byte buffer), so a long line becomes several pieces, each parsed on its own.
//   system/Computer.  one name per piece, in type order: piece 1 names type 1
//   system/groups.    "NAME <text>" then "NUMBER <decimal>" completes a group
#pragma once

#include <cstdint>
#include <functional>

constexpr int kNameRows = 20;   // rows of cp and grp
constexpr int kNamePiece = 64;  // the line buffer: 63 characters and the terminator

typedef struct _Computers {
  char Type[64];  // the type's name as read
  int32_t Tally;  // users of this type (COMP); 32 bits so that no count wraps
} COMPUTER;

typedef struct _Groups {
  char Name[64];   // the group's name as read
  int16_t Number;  // compared with a user's group, widened with its sign
  int32_t Tally;   // users in this group (UGRP); 32 bits so that no count wraps
} GROUP;

extern COMPUTER cp[kNameRows];
extern GROUP grp[kNameRows];

// Reads config.apath + "/system/Computer." into cp; returns the last row filled
// (entries less one, -1 when none). Entries past the 20th are not stored: one
// warning names the file. A missing file ends the run abnormally.
int GetComputerNames();

// Reads config.apath + "/system/groups." into grp; returns the last completed group's
// row (-1 when none). Groups past the 20th are not stored: one warning names the
// file. A missing file ends the run abnormally.
int GetGroupNames();

// The parsing cores, over any source of pieces. `next(buf, size)` fills buf as fgets
// would (at most size - 1 characters, stopping after a newline) and returns false at
// the end of the input. Each returns the number of entries stored (at most
// `capacity`) and sets *overflow when the input held more. Only Type, or Name and
// Number, are written; the Tally fields are left as they are.
using PieceSource = std::function<bool(char* buf, int size)>;
int parse_computer_names(const PieceSource& next, COMPUTER* rows, int capacity, bool* overflow);
int parse_group_names(const PieceSource& next, GROUP* rows, int capacity, bool* overflow);

// A NUMBER value as a decimal: leading blanks and tabs skipped, an optional sign,
// digits up to the first other character (none: 0), taken modulo 65536 into 16 bits.
int16_t parse_group_number(const char* text);
