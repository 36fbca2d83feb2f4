// Replacing a bulletin whole. The new content is written to an unnamed file beside
// the bulletin (a named temporary file where the file system has no unnamed files)
// and renamed over the bulletin once it is complete, so a caller who opens the
// bulletin meanwhile gets the previous one whole, and a replacement that fails
// leaves the previous bulletin as it was (or no bulletin, when there was none) and,
// SIGKILL included, no file of its own. One replacement is made at a time.
#pragma once

// Opens the file that is to replace bulletin `name` (a '\\' in it is taken as '/')
// and returns its descriptor, for writing. Where `name` is a symbolic link, the file
// it leads to is the one replaced and the link stays. The file gets the mode, owner
// and group of the bulletin it replaces (the owner and group as far as this process
// may set them), or, for a new bulletin, the mode creating a file gives (0666 less
// the umask). From here until bulletin_install or bulletin_discard, a hang-up, an
// interrupt, a termination or a file size limit signal removes the file before it
// ends the run. Returns -1 with errno set when the bulletin's directory does not take
// a new file, when the bulletin exists but this process may not write it, or when
// `name` leads to anything but a regular file or to nothing (a directory, a FIFO, a
// device, a socket: nothing of it is opened) or to one of the board's files this
// run reads (bulletin_protect).
int bulletin_open(const char* name);

// Makes the file written on `fd` (from bulletin_open) the bulletin: synced, given a
// temporary name beside the bulletin (an unnamed file is linked in only now) and
// renamed over it; `fd` is closed. Returns false with errno set when syncing,
// linking, closing or renaming fails: the file is then removed and the bulletin
// keeps its previous content, so a short bulletin is never taken for a whole one.
bool bulletin_install(int fd);

// Removes the temporary name of the replacement being made, if it has one (an
// unnamed file vanishes once its descriptor, which the caller holds, is closed); the
// bulletin keeps its previous content. Safe to call from a signal handler.
void bulletin_discard();

// Names a file of the board that this run reads (the user file, the configuration,
// the name files), which no bulletin may replace: a bulletin name that leads to the
// same file (a slip in the configuration) is refused like one that cannot be
// created, and the file is left as it is. `fd` is open on it; it may be closed after.
void bulletin_protect(int fd);
