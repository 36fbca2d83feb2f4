// File systems as a test needs them and this machine may not have them: one that
// has no unnamed files (O_TMPFILE), as some network and FAT file systems.
#pragma once

// Makes every later open of an unnamed file (O_TMPFILE) by this process and its
// children fail with EOPNOTSUPP, as on a file system that has none: a seccomp
// filter, which cannot be taken back, so call it in a child the test forked. False
// when the filter cannot be installed here (another processor architecture, a
// kernel without seccomp).
bool refuse_unnamed_files();
