// Information files: entering the directory that holds them, finding one as OS/2's
// file system would (ignoring case), and reading it as OS/2 text mode does.
#pragma once

#include <cstddef>

// Makes `path` the current directory; false (errno set) when that fails.
bool change_directory(const char* path);

// Opens `name` in the current directory for reading: the exact name first, else the
// first entry whose name equals `name` ignoring ASCII case. Returns the descriptor,
// or -1 when neither is there, or when what it names is no regular file (a
// directory, FIFO, device or socket). The open never waits. `*size` is the file's
// size as it was opened.
int open_ignoring_case(const char* name, long long* size);
void close_file(int fd);

// Reads an information file as OS/2 text mode does: a carriage return right before a
// line feed is dropped and a Ctrl-Z ends the file. Lines come in pieces of at most
// `kLineMax` bytes, the line feed included, as fgets into a 512-byte buffer gives.
// A read error ends the file as its end would. Given the file's `size` when it was
// opened (above 0), the file ends there: no read is made only to find its end,
// and what is appended meanwhile is not part of this reply. A size of 0 (as files
// of /proc give) is no size: then the file is read until a read finds nothing.
class text_reader {
 public:
  static constexpr std::size_t kLineMax = 511;
  explicit text_reader(int fd, long long size = 0) : fd_(fd), left_(size > 0 ? size : -1) {}
  // Reads the next line or piece into `buf` (room for kLineMax bytes); returns its
  // length, 0 at the end of the file.
  std::size_t read_line(char* buf);

 private:
  // The next byte, or -1 at the end of the file.
  int next_byte() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  bool refill();

  int fd_;
  long long left_;      // bytes of the file not yet read; -1: read until its end
  bool ended_ = false;  // a Ctrl-Z or the end of the file has been met
  std::size_t pos_ = 0, end_ = 0;
  char buf_[8192];      // one read of the file at a time
};
