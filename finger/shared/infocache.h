// The information files as replies find them, and tapperd's cache of them: each file's
// text kept between queries as its replies read it (infotext.h), found and checked
// with one stat per query, and read again at once when anything about it has
// changed. Templates are still expanded and commands still run per query; only the
// text is kept. tapperdi, which answers one query, finds its file by the same rule
// through a cache that keeps nothing (bounds::nothing).
//
// The rule: the exact name first; where nothing has that name, the first name in the
// directory's order that is the same ignoring ASCII case (so JOHN.USR and john.usr
// copied from OS/2 are found). A name that is there but no regular file (a FIFO, a
// directory put in its place) is no file, and then no other name is looked for.
//
// A file is the same file with the same bytes while one stat gives what it gave when
// it was read: device, inode, size, modification and change times (with their
// nanoseconds). An edit in place changes the size or the times, a file written anew
// and renamed over the old one (as editors save) the inode; so the next query reads
// it again. A file whose last change was less than the settling time (2 s) before the
// query is not kept: each reply reads it from the disk until a query comes later than
// that. File times tick coarsely (a few milliseconds, a second or two on some file
// systems), so an edit of the same size right after a read could leave every field as
// it was. A file whose size is 0 (an empty one, or one of /proc, whose size says
// nothing of its bytes) is read for each reply too. A read that fails after the open
// gives that reply what came before it, as the end of the file would, and is not kept.
//
// The directory index: the lookup ignoring case needs the directory's names only
// where the exact name is missing (a name asked in another case, an unknown name).
// The names a query can ask for (those ending in ".usr" ignoring case, at most 47
// characters before it) are kept in an index sorted by their case-folded form, and
// listed again whenever one stat of the directory differs from what it gave when
// they were listed: a new file, a removed one and a rename all change the
// directory's times, so each is seen by the next query. The same settling time
// applies: until the directory has settled, each such query lists it.
//
// Bounds, fixed (bounds, below): at most 64 files of at most 1 MiB each are kept, 8 MiB
// in all (text, pieces and parts); past the number of files or the bytes, the file
// used longest ago goes. A larger file is not kept: each of its replies reads it from
// the disk a stretch at a time (text_reader::kStretch), as tapperdi reads every file.
// The index holds at most 65,536 names, 3.5 MiB at the longest names (a board that
// writes a file per user of its user file stays within it). In a directory of more
// such names the index keeps the first 65,536 in the directory's order: a name found
// among them is the first of its folded name, and any other query that misses the
// exact name lists the directory. A reply holds the version of its file it began
// with: one replaced meanwhile lives until the last reply reading it ends (within
// the reply's 60 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/infofile.h"
#include "shared/infotext.h"

class info_cache {
 public:
  struct bounds {
    int files = 64;                      // files kept at most
    std::size_t file_max = 1u << 20;     // bytes of a file kept, at most
    std::size_t total_bytes = 8u << 20;  // bytes of the texts kept in all
    std::size_t names = 65536;           // names in the directory index
    long long settle_ns = 2000000000LL;  // a file or directory settles then
    // What tapperdi takes: the rule, with nothing kept.
    static bounds nothing() { return {0, 0, 0, 0, 0}; }
  };

  info_cache();  // tapperd's bounds
  explicit info_cache(const bounds& b);

  // The reader of the file `name` of the current directory, found by the rule
  // above: over its kept text, or over the file itself; nullptr where there is no
  // such file (or it cannot be opened).
  std::unique_ptr<text_reader> open(const std::string& name);

  // What the cache holds and how often it listed the directory, for the tests.
  int files() const { return used_; }
  std::size_t bytes() const { return bytes_; }
  long long listings() const { return listings_; }

 private:
  struct entry {
    std::string name;  // empty: a free entry
    file_stamp stamp;  // as it was read, later than the settling time after its change
    std::shared_ptr<const info_text> text;
    uint64_t used = 0;  // the query that last used it: the lowest goes first
  };
  // The directory's askable names, in its order, and sorted by folded name.
  struct name_index {
    bool read = false;      // listed for `stamp` (which has settled)
    bool complete = false;  // every askable name of the directory is in it
    file_stamp stamp;
    std::string names;              // each name, then a NUL
    std::vector<uint32_t> by_fold;  // where each begins in `names`, by folded name
  };

  std::unique_ptr<text_reader> take(const std::string& name, const file_stamp& stamp,
                                    long long now);
  std::string name_ignoring_case(const std::string& name, long long now);
  void list_names(const file_stamp& here);
  entry* entry_of(const std::string& name);
  void drop(entry& e);
  void store(const std::string& name, const file_stamp& stamp,
             std::shared_ptr<const info_text> text);

  bounds bounds_;
  std::vector<entry> entries_;
  int used_ = 0;
  std::size_t bytes_ = 0;
  uint64_t queries_ = 0;
  long long listings_ = 0;
  name_index index_;
};
