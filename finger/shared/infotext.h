// An information file's text as its replies read it, the same in both builds and
// whether the text comes from the file or from tapperd's cache (infocache.h).
//
// OS/2 text mode: a carriage return right before a line feed is dropped and a Ctrl-Z
// ends the file; every other byte stands. Lines come in pieces of at most kLineMax
// bytes, the line feed included, as fgets into a 512-byte buffer gives them, and
// each piece has its kind (kind_of_line, template.h). The reader hands them out cut
// so: plain pieces in a row are one piece (a reply sends them as they stand, however
// many lines they hold), each template or command piece is a piece of its own, and a
// template piece comes already split into the parts of its reply.
//
// A file is read a stretch at a time, so a reply of any size holds one stretch; a
// kept text is one stretch, the whole file, read once for many replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/template.h"

// One piece of a text: its bytes, and a template piece's parts.
struct text_piece {
  line_kind what;
  uint32_t begin, end;            // its bytes
  uint32_t first_part, end_part;  // a template piece's, in the parts
};

// A whole file's text in pieces, as the cache keeps it.
struct info_text {
  std::string bytes;  // the pieces one after the other
  std::vector<text_piece> pieces;
  std::vector<template_part> parts;  // of the template pieces, one piece's after another
  // The memory it takes, as the cache counts it.
  std::size_t cost() const {
    return bytes.size() + pieces.size() * sizeof(text_piece) + parts.size() * sizeof(template_part);
  }
};

class text_reader {
 public:
  static constexpr std::size_t kLineMax = 511;
  // Bytes of the file read at once, the size of a stretch: half of what a reply
  // makes at once for a caller that reads (kReplyHold), so a reply that reads its
  // file from the disk holds 16.5 KiB of it, and its pieces.
  static constexpr std::size_t kStretch = 16 * 1024;
  // Pieces and template parts of a stretch at most (12 KiB at most), so that a file
  // of many short template or command lines costs no more than one of long lines:
  // past them, the rest of the bytes read waits for the next stretch.
  static constexpr std::size_t kStretchPieces = 128;
  static constexpr std::size_t kStretchParts = 512;

  // The file open on `fd`, which the reader closes once it has read the file to its
  // end (or when it goes). Given the file's `size` when it was opened (above 0), the
  // file ends there: no read is made only to find its end, and what is appended
  // meanwhile is not part of this reply. A size of 0 (as files of /proc give) is no
  // size: then the file is read until a read finds nothing. A short read is no end
  // of the file; a read that fails ends it as its end would (see failed()).
  text_reader(int fd, long long size);
  // A file's bytes in memory (which outlive the reader), read as the file.
  explicit text_reader(std::string_view file);
  // A text read before: one stretch, the whole file.
  explicit text_reader(std::shared_ptr<const info_text> kept);
  ~text_reader();
  text_reader(const text_reader&) = delete;
  text_reader& operator=(const text_reader&) = delete;

  // Moves to the next stretch of the text (the first, on the first call): false at
  // the end of the text, where the stretch is left empty. A stretch holds at least
  // one piece, and only whole pieces.
  bool next();

  // The stretch: its bytes, and its pieces with their parts.
  const char* bytes() const { return on_kept() ? kept_->bytes.data() : buf_.get(); }
  const std::vector<text_piece>& pieces() const { return on_kept() ? kept_->pieces : pieces_; }
  const std::vector<template_part>& parts() const { return on_kept() ? kept_->parts : parts_; }

  // The kept text read, if that is what the reader reads.
  const std::shared_ptr<const info_text>& kept() const { return kept_; }
  // A read of the file failed: the text ended there.
  bool failed() const { return failed_; }

 private:
  void read_once();
  void convert();
  void cut();
  void add_plain(std::size_t begin, std::size_t end);
  void add_piece(line_kind what, std::size_t begin, std::size_t end);

  int fd_ = -1;                            // the file, or
  std::string_view memory_;                // its bytes in memory, or
  std::shared_ptr<const info_text> kept_;  // a kept text
  int kept_stretch_ = 0;                   // 1 while it is the stretch, 2 after
  bool on_kept() const { return kept_stretch_ == 1; }
  long long left_ = -1;  // bytes of the file not yet read; -1: read until its end
  bool ended_ = false;   // the end of the file, a Ctrl-Z or a failed read has been met
  bool failed_ = false;

  // The bytes read: [0, whole_) in the stretch's pieces, [whole_, converted_) in
  // text mode but not yet cut (the start of a piece that is not whole yet, or what
  // waits for the next stretch), [converted_, size_) a carriage return whose next
  // byte has not been read.
  std::unique_ptr<char[]> buf_;
  std::size_t whole_ = 0, converted_ = 0, size_ = 0;
  std::vector<text_piece> pieces_;
  std::vector<template_part> parts_;
};

// The rest of the text `reader` reads, as one text to keep; `size`: the bytes
// expected (the file's size), 0 where that is not known.
std::shared_ptr<info_text> read_whole_text(text_reader& reader, std::size_t size = 0);
