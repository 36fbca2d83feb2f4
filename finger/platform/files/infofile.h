// Information files on the disk: entering the directory that holds them, looking at
// one without opening it, opening and reading one, and the names of the directory.
#pragma once

#include <cstddef>
#include <functional>

// Makes `path` the current directory; false (errno set) when that fails.
bool change_directory(const char* path);

// What one stat of a file says of it: a file read before is still the same file
// with the same bytes while its stamp is the same (once its last change is some
// time past: see info_cache).
struct file_stamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified_ns = 0;  // the time of the last change of its bytes (mtime)
  long long changed_ns = 0;   // the time of its last change of any kind (ctime)
  bool regular = false;       // a regular file (a symlink is followed to its target)
  bool operator==(const file_stamp&) const = default;
};

// Looks at `name` in the current directory (`name` "." : the directory itself):
// 0 with `*stamp`, else the errno (ENOENT where nothing has that name).
int stamp_of(const char* name, file_stamp* stamp);

// Opens the file `name` of the current directory for reading, with `*stamp` taken
// from the descriptor just opened, so nothing can be swapped in between. Only a
// regular file (or a symlink to one) is an information file: a directory, FIFO,
// device or socket is closed again and gives -1 with errno EISDIR (not ENOENT). The
// open never waits (a FIFO without a writer would hold it). -1 with errno when
// nothing can be opened.
int open_info_file(const char* name, file_stamp* stamp);
void close_file(int fd);

// One read of up to `n` bytes of the open file `fd` into `buf`, again where a signal
// cut it short: the bytes read, 0 at the end of the file, -1 (errno set) when the
// read fails.
long read_file(int fd, char* buf, std::size_t n);

// Gives each name in the current directory to `each`, in the directory's order,
// until `each` returns false. False (errno set) when the directory cannot be read.
bool each_name_here(const std::function<bool(const char* name)>& each);

// The time of the clock file times are taken from (the real-time clock), in ns.
long long file_clock_ns();
