// The information files as replies find them, in a directory of its own: the lookup
// rule (the exact name, else the first in the directory's order ignoring case), the
// cache that keeps a file read once while nothing about it changes and sees every
// change a sysop makes (an edit, a file replaced, added, removed, renamed, a FIFO in
// its place) at the next lookup, its bounds, and the directory index kept by the
// directory's stamp.
#include "shared/infocache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/tempdir.h"

namespace {

// Short enough for a test, long enough for any file system's time stamps.
constexpr long long kSettleMs = 100;

info_cache::bounds short_settling() {
  info_cache::bounds b;
  b.settle_ns = kSettleMs * 1000000;
  return b;
}

// "n7.usr" for 7: a directory of numbered names.
std::string numbered(int i) {
  std::string name = "n";
  name += std::to_string(i);
  return name += ".usr";
}

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs + 50)); }

// The names of the current directory that begin with `prefix`, in its order.
std::vector<std::string> listed(const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(".");
  while (struct dirent* e = d ? ::readdir(d) : nullptr)
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) names.push_back(e->d_name);
  if (d) ::closedir(d);
  return names;
}

class InfoCache : public testing::Test {
 protected:
  explicit InfoCache(const info_cache::bounds& b = short_settling()) : cache_(b) { dir_.enter(); }
  // The text the cache finds for `name`, as its reply reads it, or "<none>".
  std::string text(const std::string& name) {
    std::unique_ptr<text_reader> reader = cache_.open(name);
    last_ = reader ? reader->kept() : nullptr;
    if (!reader) return "<none>";
    return read_whole_text(*reader)->bytes;
  }
  // The text found is the one kept from the lookup before (not read again).
  bool kept(const std::string& name) {
    auto before = last_;
    text(name);
    return before && last_ == before;
  }

  TempDir dir_;
  info_cache cache_;
  std::shared_ptr<const info_text> last_;  // the kept text last found; null: read from the disk
};

struct Change {
  const char* name;                      // the row's test name
  const char* asked;                     // the name looked up
  std::function<void(TempDir&)> before;  // the files at first
  const char* first;                     // what is found then
  std::function<void(TempDir&)> change;  // what the sysop does
  const char* then;                      // what the next lookup finds
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

void bob(TempDir& d) { d.write("bob.USR", "plan A\n"); }
void carol_upper(TempDir& d) { d.write("CAROL.USR", "Carol\n"); }
void nothing(TempDir&) {}
void rename_in(TempDir& d, const char* from, const char* to) {
  ASSERT_EQ(0, std::rename(d.path(from).c_str(), d.path(to).c_str()));
}

const Change kChanges[] = {
    {"EditInPlace", "bob.USR", bob, "plan A\n",
     [](TempDir& d) { d.write("bob.USR", "a longer plan\n"); }, "a longer plan\n"},
    {"SameSizeEditInPlace", "bob.USR", bob, "plan A\n",
     [](TempDir& d) { d.write("bob.USR", "plan B\n"); }, "plan B\n"},
    {"ReplacedByRename", "bob.USR", bob, "plan A\n",
     [](TempDir& d) {
       d.write("bob.new", "plan B\n");
       rename_in(d, "bob.new", "bob.USR");
     },
     "plan B\n"},
    {"Removed", "bob.USR", bob, "plan A\n",
     [](TempDir& d) { ASSERT_EQ(0, ::unlink(d.path("bob.USR").c_str())); }, "<none>"},
    {"FifoInItsPlace", "bob.USR", bob, "plan A\n",
     [](TempDir& d) {
       ASSERT_EQ(0, ::unlink(d.path("bob.USR").c_str()));
       d.fifo("bob.USR");
     },
     "<none>"},
    {"DirectoryInItsPlace", "bob.USR", bob, "plan A\n",
     [](TempDir& d) {
       ASSERT_EQ(0, ::unlink(d.path("bob.USR").c_str()));
       d.mkdir("bob.USR");
     },
     "<none>"},
    {"NewFileInAnotherCase", "carol.USR", nothing, "<none>", carol_upper, "Carol\n"},
    {"NewFileOfTheExactName", "carol.USR", carol_upper, "Carol\n",
     [](TempDir& d) { d.write("carol.USR", "exact\n"); }, "exact\n"},
    {"RemovedInAnotherCase", "carol.USR", carol_upper, "Carol\n",
     [](TempDir& d) { ASSERT_EQ(0, ::unlink(d.path("CAROL.USR").c_str())); }, "<none>"},
    {"RenamedToAnotherCase", "carol.USR", carol_upper, "Carol\n",
     [](TempDir& d) { rename_in(d, "CAROL.USR", "Carol.usr"); }, "Carol\n"},
    {"RenamedAway", "carol.USR", carol_upper, "Carol\n",
     [](TempDir& d) { rename_in(d, "CAROL.USR", "carol.old"); }, "<none>"},
    {"FifoInAnotherCase", "carol.USR", nothing, "<none>", [](TempDir& d) { d.fifo("CAROL.USR"); },
     "<none>"},
};

class InfoCacheChange : public InfoCache, public testing::WithParamInterface<Change> {};

// The files settle first, so the first read is kept; the change then comes right
// after the lookups.
TEST_P(InfoCacheChange, IsSeenByTheNextLookup) {
  const Change& c = GetParam();
  c.before(dir_);
  settle();
  ASSERT_EQ(c.first, text(c.asked));
  if (std::string(c.first) != "<none>") {
    EXPECT_TRUE(kept(c.asked)) << "a settled file that has not changed is kept";
  }
  c.change(dir_);
  EXPECT_EQ(c.then, text(c.asked));
}

INSTANTIATE_TEST_SUITE_P(Sysop, InfoCacheChange, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// An edit of the same size right after the file was read may leave its stamp as it
// was (time stamps tick coarsely): a file that has not settled is read again every
// time. At the cache's own settling time, many edits in a row, each seen.
TEST(InfoCacheSettling, AnEditRightAfterTheReadIsSeen) {
  TempDir dir;
  dir.enter();
  info_cache cache;
  for (int i = 0; i < 100; ++i) {
    char plan[16];
    std::snprintf(plan, sizeof plan, "plan %02d\n", i);
    dir.write("bob.USR", plan);
    std::unique_ptr<text_reader> reader = cache.open("bob.USR");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->kept()) << "not kept before it settles";
    ASSERT_EQ(plan, read_whole_text(*reader)->bytes) << "edit " << i;
  }
}

info_cache::bounds small() {
  info_cache::bounds b = short_settling();
  b.files = 8;
  b.file_max = 1000;
  b.total_bytes = 4000;
  return b;
}

class InfoCacheBounds : public InfoCache {
 protected:
  InfoCacheBounds() : InfoCache(small()) {}
};

TEST_F(InfoCacheBounds, FilesAndBytes) {
  const int n = small().files + 6;
  for (int i = 0; i < n; ++i) dir_.write("f" + std::to_string(i) + ".USR", "x\n");
  settle();
  std::shared_ptr<const info_text> first;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ("x\n", text("f" + std::to_string(i) + ".USR"));
    if (i == 0) first = last_;
  }
  EXPECT_EQ(small().files, cache_.files());
  EXPECT_TRUE(kept("f" + std::to_string(n - 1) + ".USR"));  // the last read stays
  text("f0.USR");
  EXPECT_NE(first, last_) << "the file used longest ago went, and is read again";

  const std::string large(small().file_max - 100, 'L');
  for (int i = 0; i < 20; ++i) dir_.write("large" + std::to_string(i) + ".USR", large + "\n");
  settle();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(large + "\n", text("large" + std::to_string(i) + ".USR"));
  EXPECT_LE(cache_.bytes(), small().total_bytes);
  EXPECT_TRUE(kept("large19.USR"));
}

// A file larger than a kept one may be is read from the disk for each reply, whole.
TEST_F(InfoCacheBounds, ALargerFileIsReadFromTheDisk) {
  const std::string huge = std::string(small().file_max, 'H') + "\n$I\n";
  dir_.write("huge.USR", huge);
  settle();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(huge, text("huge.USR"));
    EXPECT_FALSE(last_);
  }
  EXPECT_EQ(0, cache_.files());
}

// A file whose size says nothing of its bytes (one of /proc, behind a link) is read
// for each reply, whole, and never kept.
TEST_F(InfoCache, AFileOfNoSizeIsReadForEachReply) {
  const std::string version = read_file("/proc/version");
  if (version.empty()) GTEST_SKIP() << "no /proc/version here";
  dir_.symlink("/proc/version", "version.USR");
  settle();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(version, text("version.USR"));
    EXPECT_FALSE(last_);
  }
}

// tapperdi's lookups: the same rule, with nothing kept.
TEST(InfoCacheNothingKept, FindsByTheSameRule) {
  TempDir dir;
  dir.enter();
  dir.write("JOHN.USR", "John\n");
  dir.fifo("PIPE.USR");
  info_cache cache(info_cache::bounds::nothing());
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<text_reader> reader = cache.open("john.USR");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->kept());
    EXPECT_EQ("John\n", read_whole_text(*reader)->bytes);
    EXPECT_FALSE(cache.open("pipe.USR"));
    EXPECT_FALSE(cache.open("nobody.USR"));
  }
  EXPECT_EQ(0, cache.files());
}

// The directory index: listed once for the directory's stamp, once it has settled;
// a name in another case and an unknown name then cost no listing.
TEST_F(InfoCache, TheIndexIsKeptByTheDirectorysStamp) {
  for (int i = 0; i < 40; ++i) dir_.write(numbered(i), std::to_string(i));
  settle();
  EXPECT_EQ("7", text("N7.USR"));
  const long long listed_once = cache_.listings();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(std::to_string(i), text("N" + std::to_string(i) + ".usr"));
    EXPECT_EQ("<none>", text("erin.USR"));
  }
  EXPECT_EQ(listed_once, cache_.listings());
  // A new file changes the directory's stamp: it is found at once, and until the
  // directory settles again each such lookup lists it.
  dir_.write("ERIN.USR", "Erin\n");
  EXPECT_EQ("Erin\n", text("erin.USR"));
  EXPECT_EQ("<none>", text("frank.USR"));
  EXPECT_EQ(listed_once + 2, cache_.listings());
  settle();
  EXPECT_EQ("<none>", text("frank.USR"));
  EXPECT_EQ("<none>", text("frank.USR"));
  EXPECT_EQ(listed_once + 3, cache_.listings());
}

// Two names that are the same ignoring case: the first in the directory's order is
// the file, whether the directory is listed or its index is asked, within the index's
// bound or past it.
TEST(InfoCacheIndex, TheFirstInTheDirectorysOrderWins) {
  for (std::size_t bound : {std::size_t(64), std::size_t(1)}) {
    TempDir dir;
    dir.enter();
    dir.write("ab.usr", "lower\n");
    dir.write("AB.USR", "upper\n");
    dir.write("zz.usr", "z\n");
    std::string want;  // the one the directory lists first
    for (const std::string& n : listed(""))
      if (want.empty() && (n == "ab.usr" || n == "AB.USR"))
        want = n == "ab.usr" ? "lower\n" : "upper\n";
    info_cache::bounds b = short_settling();
    b.names = bound;
    info_cache cache(b);
    for (int round = 0; round < 2; ++round) {  // before the directory settles, and after
      std::unique_ptr<text_reader> reader = cache.open("Ab.USR");
      ASSERT_TRUE(reader) << bound;
      EXPECT_EQ(want, read_whole_text(*reader)->bytes) << "bound " << bound << " round " << round;
      settle();
    }
  }
}

// Past the names the index holds, a name among them is found without a listing; one
// past them, and an unknown name, list the directory. The name the directory lists
// last is found whatever the file system's order.
TEST(InfoCacheIndex, PastItsBoundTheDirectoryIsListed) {
  TempDir dir;
  dir.enter();
  for (int i = 0; i < 40; ++i) dir.write(numbered(i), std::to_string(i));
  const std::vector<std::string> names = listed("n");
  info_cache::bounds b = short_settling();
  b.names = 16;
  info_cache cache(b);
  settle();
  auto upper = [](std::string n) {
    n[0] = 'N';
    return n;
  };
  auto found = [&](const std::string& asked) {
    std::unique_ptr<text_reader> reader = cache.open(asked);
    return reader ? read_whole_text(*reader)->bytes : "<none>";
  };
  const std::string& early = names.front();
  const std::string& late = names.back();
  EXPECT_EQ(early.substr(1, early.size() - 5), found(upper(early)));
  const long long listings = cache.listings();
  EXPECT_EQ(early.substr(1, early.size() - 5), found(upper(early)));
  EXPECT_EQ(listings, cache.listings()) << "a name the index holds";
  EXPECT_EQ(late.substr(1, late.size() - 5), found(upper(late)));
  EXPECT_EQ("<none>", found("erin.USR"));
  EXPECT_EQ(listings + 2, cache.listings()) << "one past the index, and an unknown name";
  dir.write("ERIN.USR", "Erin\n");
  EXPECT_EQ("Erin\n", found("erin.USR"));
}

}  // namespace
