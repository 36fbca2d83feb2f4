// The BBS's computer type and security group name files, read into fixed tables of
// 20 rows for the two tally reports.
#pragma once

#include <cstdint>

constexpr int kNameRows = 20;

typedef struct _Computers {
  char Type[64];   // the type's name as read
  int16_t Tally;   // users of this type (COMP)
} COMPUTER;

typedef struct _Groups {
  char Name[64];   // the group's name as read
  int16_t Number;  // compared with a user's group
  int16_t Tally;   // users in this group (UGRP)
} GROUP;

extern COMPUTER cp[kNameRows];
extern GROUP grp[kNameRows];

// Reads config.apath + "/system/Computer." into cp; returns the last row filled
// (entries less one, -1 when none). A missing file ends the run abnormally.
int GetComputerNames();

// Reads config.apath + "/system/groups." into grp; returns the last completed group's
// row (-1 when none). A missing file ends the run abnormally.
int GetGroupNames();
