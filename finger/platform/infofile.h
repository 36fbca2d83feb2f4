// Information files: entering the directory that holds them, finding one as OS/2's
// file system would (ignoring case), looking at one without opening it, and reading
// it as OS/2 text mode does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Makes `path` the current directory; false (errno set) when that fails.
bool change_directory(const char* path);

// Opens `name` in the current directory for reading: the exact name first, else the
// first entry whose name equals `name` ignoring ASCII case. Returns the descriptor,
// or -1 when neither is there, or when what it names is no regular file (a
// directory, FIFO, device or socket). The open never waits. `*size` is the file's
// size as it was opened.
int open_ignoring_case(const char* name, long long* size);
void close_file(int fd);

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

// Reads the regular file `name` of the current directory whole, where it holds at
// most `cap` bytes: opened without waiting, its stamp taken from the descriptor, its
// bytes read up to the size it had then.
enum class whole_file {
  read,         // `*bytes` and `*stamp` are the file's
  cut_short,    // a read failed after the open: `*bytes` is what came before it
  too_large,    // more than `cap` bytes (`*stamp` is the file's; nothing read)
  not_regular,  // a directory, FIFO, device or socket
  not_opened,   // no such file, or it cannot be opened (errno set)
};
whole_file read_whole_file(const char* name, std::size_t cap, std::string* bytes,
                           file_stamp* stamp);

// Gives each name in the current directory to `each`, in the directory's order,
// until `each` returns false. False (errno set) when the directory cannot be read.
bool each_name_here(const std::function<bool(const char* name)>& each);

// The time of the clock file times are taken from (the real-time clock), in ns.
long long file_clock_ns();

// Reads an information file as OS/2 text mode does: a carriage return right before a
// line feed is dropped and a Ctrl-Z ends the file. Lines come in pieces of at most
// `kLineMax` bytes, the line feed included, as fgets into a 512-byte buffer gives.
// A read error ends the file as its end would. Given the file's `size` when it was
// opened (above 0), the file ends there: no read is made only to find its end,
// and what is appended meanwhile is not part of this reply. A size of 0 (as files
// of /proc give) is no size: then the file is read until a read finds nothing.
// Given bytes in memory instead of a descriptor, it reads them the same way.
class text_reader {
 public:
  static constexpr std::size_t kLineMax = 511;
  explicit text_reader(int fd, long long size = 0) : fd_(fd), left_(size > 0 ? size : -1) {}
  // The `size` bytes at `data` (which outlive the reader) as the file.
  text_reader(const char* data, std::size_t size) : left_(0), view_(data), end_(size) {}
  // Reads the next line or piece into `buf` (room for kLineMax bytes); returns its
  // length, 0 at the end of the file.
  std::size_t read_line(char* buf);

 private:
  // The next byte, or -1 at the end of the file.
  int next_byte() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(view_[pos_++]);
  }
  bool refill();

  int fd_ = -1;              // -1: the bytes are in memory, all in view_
  long long left_;           // bytes of the file not yet read; -1: read until its end
  bool ended_ = false;       // a Ctrl-Z or the end of the file has been met
  const char* view_ = buf_;  // the bytes read: buf_, or the memory given
  std::size_t pos_ = 0, end_ = 0;
  char buf_[8192];  // one read of the file at a time
};
