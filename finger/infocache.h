// tapperd's information files kept between queries: each file's text as its replies
// make it (in OS/2 text mode, in pieces by kind), found and checked with one stat
// per query, and read again at once when anything about it has changed. Templates
// are still expanded and commands still run per query; only the bytes are kept.
//
// A file is the same file with the same bytes while one stat gives what it gave when
// it was read: device, inode, size, modification and change times (with their
// nanoseconds). An edit in place changes the size or the times, a file written anew
// and renamed over the old one (as editors save) the inode; so the next query reads
// it again. A file whose last change was less than kSettleNs before it was read is
// read again for every query until a read comes later than that: file times tick
// coarsely (a few milliseconds, a second or two on some file systems), so an edit of
// the same size right after the read could leave every field as it was. A file that
// is no longer a regular file (a FIFO, a directory put in its place) counts as
// missing, as it always has.
//
// The lookup ignoring case and the "unknown.usr" fall-back need the directory's
// names only where the exact name is missing; those are kept too (the names ending
// in ".usr" ignoring case that a query can ask for), and looked at again whenever
// one stat of the directory differs from what it gave when they were read: a new
// file, a removed one and a rename all change the directory's times, so each is
// seen by the next query. The same settling time applies.
//
// Fixed in size: kFiles files of at most kFileMax bytes each, kTotalBytes in all
// (bytes and pieces). Past the number of files or the bytes, the file used longest
// ago goes. A file larger than kFileMax is not kept: each of its replies reads it
// from the disk as it goes, as tapperdi does. A directory with more than kNamesMax
// such names keeps none: each query that misses the exact name then reads the
// directory, as before. A version of a file that was replaced while replies still
// use it lives until the last of them ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/infofile.h"
#include "template.h"

// A file's text as its replies make it: the pieces text_reader gives (lines of at
// most 511 bytes), each of one kind; plain pieces in a row are one piece. A template
// line is split into the parts of its reply once, here.
struct info_text {
  enum class kind : uint8_t {
    plain,      // sent as it stands
    templated,  // holds a "$": expanded per query
    command,    // begins with "~X": run per query
  };
  struct piece {
    kind what;
    uint32_t begin, end;            // in bytes
    uint32_t first_part, end_part;  // a template line's, in parts
  };
  std::string bytes;  // the pieces one after the other
  std::vector<piece> pieces;
  std::vector<template_part> parts;  // of the template lines, one line's after another
};

// The kind of a line (or piece) of an information file, tested in this order: a
// command line begins with "~X", a template line holds a "$", any other is plain.
info_text::kind kind_of_line(const char* line, std::size_t len);

// The text of `raw` (a file's bytes) in pieces, as text_reader reads it.
std::shared_ptr<info_text> make_info_text(const std::string& raw);

class info_cache {
 public:
  static constexpr int kFiles = 64;
  static constexpr std::size_t kFileMax = 64 * 1024;
  static constexpr std::size_t kTotalBytes = 1024 * 1024;
  static constexpr std::size_t kNamesMax = 4096;
  static constexpr long long kSettleNs = 2000000000LL;

  // `settle_ns`: the settling time; a test may pass a shorter one.
  explicit info_cache(long long settle_ns = kSettleNs) : settle_ns_(settle_ns) {}

  struct found {
    enum class what {
      text,       // `text` is the file's
      too_large,  // `name` is there, larger than kFileMax: read it from the disk
      none,       // no such regular file here
    };
    what is = what::none;
    std::shared_ptr<const info_text> text;
    std::string name;  // the name the file has in the directory
  };

  // The file `name` of the current directory as open_ignoring_case finds it: the
  // exact name, else the first of the same name ignoring case; a name that is there
  // but no regular file is no file, and then no other is looked for.
  found find(const std::string& name);

  // What the cache holds, for the tests.
  int files() const { return used_; }
  std::size_t bytes() const { return bytes_; }

 private:
  struct entry {
    std::string name;  // empty: a free entry
    file_stamp stamp;
    bool settled = false;  // read later than kSettleNs after its last change
    std::shared_ptr<const info_text> text;
    std::size_t cost = 0;  // its bytes and pieces
    uint64_t used = 0;     // the query that last used it: the lowest goes first
  };
  struct listing {
    bool read = false;  // the directory of `stamp` was listed (complete or not)
    bool settled = false;
    bool complete = false;  // not more than kNamesMax names
    file_stamp stamp;
    std::unordered_map<std::string, std::string> by_folded;  // folded name -> its first name
  };

  found take(const std::string& name, const file_stamp& stamp, long long now);
  std::string name_ignoring_case(const std::string& name, long long now);
  entry* entry_of(const std::string& name);
  void drop(entry& e);
  void store(const std::string& name, const file_stamp& stamp, long long now,
             std::shared_ptr<const info_text> text);

  long long settle_ns_;
  entry entries_[kFiles];
  int used_ = 0;
  std::size_t bytes_ = 0;
  uint64_t queries_ = 0;
  listing names_;
};
