// Reading DOS text files: the file is found as DOS would find it (dosfs.h),
// carriage returns are dropped and a Ctrl-Z ends the file. Lines are read in pieces
// exactly as fgets reads them. At most kDosTextFiles files are open at a time.
#pragma once

constexpr int kDosTextFiles = 4;

struct DosText;

// Opens `path` for reading (DOS name lookup). nullptr with errno set on failure
// (EMFILE when kDosTextFiles are already open).
DosText* dos_text_open(const char* path);

// Reads at most size - 1 characters into buf, stopping after a newline, and
// terminates the text. Returns false at the end of the file (nothing read).
bool dos_text_gets(char* buf, int size, DosText* in);

void dos_text_close(DosText* in);
