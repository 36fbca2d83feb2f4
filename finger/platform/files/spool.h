// The spool: an unnamed file in memory (a memfd) that keeps the part of a command's
// output its caller has not yet taken, once more is waiting than tapperd keeps on its
// heap. Its pages are memory (shared memory, swapped like any other), given back as
// it is emptied, and it is gone with its descriptor: nothing to name, find or remove.
#pragma once

#include <cstddef>

// A new empty spool (close-on-exec, so no command inherits it); -1 with errno
// (EMFILE, ENOMEM, ...) when none can be made.
int spool_open();
// Writes all `len` bytes at offset `at`; false with errno (ENOSPC, ENOMEM, ...).
bool spool_write(int fd, long long at, const char* data, std::size_t len);
// Reads up to `len` bytes from offset `at`: the count read, -1 with errno.
long spool_read(int fd, long long at, char* buf, std::size_t len);
// Empties the spool, giving its pages back.
void spool_empty(int fd);
void spool_close(int fd);
