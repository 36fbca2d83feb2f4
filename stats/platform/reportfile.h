// Report files: written as DOS text, so every "\n" is stored as "\r\n" and no other
// byte is changed. A report is written to an unnamed file beside its bulletin (a
// named temporary file where the file system has no unnamed files) and renamed
// over the bulletin once it is complete, so a caller who opens the bulletin
// meanwhile gets the previous one whole, and a report that fails leaves the
// previous bulletin as it was (or no bulletin, when there was none) and, SIGKILL
// included, no file of its own. Bytes are buffered in the process and reach the
// file when the buffer fills or the report is closed. One report file is open at a
// time; its buffer is fixed.
#pragma once

#include <cstddef>

struct ReportFile;

// Starts the report that replaces `name` (a '\\' in it is taken as '/'). Where `name`
// is a symbolic link, the file it leads to is the one replaced and the link stays.
// The temporary file gets the mode, owner and group of the file it replaces (the
// owner and group as far as this process may set them), or, for a new bulletin,
// the mode creating a file gives (0666 less the umask). Returns nullptr with errno
// set when the bulletin's directory does not take a new file, when the bulletin
// exists but this process may not write it, when `name` leads to anything but a
// regular file or to nothing (a directory, a FIFO, a device, a socket: nothing of
// it is opened) or to one of the board's files this run reads (report_protect),
// or when a report file is already open.
ReportFile* report_create(const char* name);

// Names a file of the board that this run reads (the user file, the configuration,
// the name files), which no report may replace: a report file name that leads to
// the same file (a slip in the configuration) is refused like one that cannot be
// created, and the file is left as it is. `fd` is open on it; it may be closed after.
void report_protect(int fd);

// Appends formatted text, as printf would format it.
void report_printf(ReportFile* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Appends `len` raw bytes.
void report_write(ReportFile* out, const char* data, std::size_t len);

// Writes what is buffered, makes it durable (fsync), gives the file its temporary
// name (an unnamed one is linked in only now) and renames it over the bulletin. Returns false when any byte could not be written (a full disk,
// say), or syncing, closing or renaming failed: the temporary file is then removed
// and the bulletin keeps its previous content, so a short bulletin is never taken
// for a whole one.
bool report_close(ReportFile* out);

// Removes the temporary file of the report being made, if there is one, and forgets
// the report; the bulletin keeps its previous content. For the abnormal end
// (console.h); safe to call from a signal handler.
void report_discard();
