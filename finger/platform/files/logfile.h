// Appending to the query log: a regular file, opened for each line without waiting.
#pragma once

#include <cstddef>

// Appends `len` bytes (one whole line with its line end) to `path` with one write,
// creating the file (mode 0666 less the umask) when it is absent. The open never
// waits: a FIFO, device, socket or directory at `path` is refused. The line is
// written whole or not at all: the part of a short write (a full disk, the file size
// limit) is cut off the file again. That is done under the file's lock, taken only if
// it comes within a few milliseconds; without it the part stays, and the next line
// then finds the file not ending in a line end and puts one first, so that it starts
// a line of its own. False, errno set, when the file cannot be opened, is no regular
// file, or takes fewer bytes than given.
bool append_line(const char* path, const char* data, std::size_t len);

// True when `path` can be opened as append_line would open it (the test of the log
// at start).
bool log_file_usable(const char* path);
