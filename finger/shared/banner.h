// The pieces of the start-up banner that both builds share. The build date and time
// are those of the file that expands this macro.
#pragma once

// "\xE1" ends its own literal so that the letters after it are not taken as hex digits.
#define FINGER_BANNER(title, kind)                      \
  "\033[0;37m\033[2J\033[1;37m" title                   \
  " v1.05"                                              \
  "\xE1"                                                \
  "\033[1;34m   Enhanced Finger Server for OS2  *" kind \
  "*\r\n"                                               \
  "\033[1;33mOrvexBBS tools project\r\n"                \
  "\033[0;37mCompiled On:  " __DATE__ ", " __TIME__ ".  All rights reserved.\r\n\n"
