// Opening files for reading as DOS finds names, and the handle-level services the
// user file needs. The exact name is tried first; if it does not exist, each path
// component is matched against its directory ignoring ASCII case, and a component
// ending in a single "." (DOS: no extension) also matches the same name without the
// dot. A '\\' is taken as '/'.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens `path` read-only. Only a regular file (or a symbolic link to one) is opened:
// a directory, a FIFO, a device or a socket counts as missing, is not opened and
// cannot make the caller wait. Returns a descriptor, or -1 with errno set.
int dos_open_read(const char* path);

// Turns every '\\' of `path` into '/' in place, so that a DOS path names the same
// file here. Every name the program opens or creates goes through this one rule.
void dos_separators(char* path);

// Reads up to `len` bytes at byte `offset` of `fd` into `buf` without moving the file
// position. Returns the bytes read (fewer only at the end of the file), or -1 with
// errno set when a read fails, even after some bytes came in (a negative offset
// included).
long dos_read_at(int fd, void* buf, std::size_t len, int64_t offset);

// The size in bytes of the open file `fd`, or -1 with errno set.
int64_t dos_file_size(int fd);

// Closes `fd`; the result is not reported.
void dos_close(int fd);
