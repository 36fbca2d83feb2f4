// tapperd's information-file cache in a directory of its own: a file read once is
// kept while nothing about it changes, and every change a sysop makes (an edit, a
// file replaced, added, removed, renamed, a FIFO in its place) is seen by the next
// lookup; the text is cut into pieces as the reader cuts it; the cache stays within
// its bounds.
#include "infocache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "support/tempdir.h"

namespace {

// Short enough for a test, long enough for any file system's time stamps.
constexpr long long kSettleMs = 100;

class InfoCache : public testing::Test {
 protected:
  InfoCache() : cache_(kSettleMs * 1000000) { dir_.enter(); }
  // The text the cache finds for `name`: the file's bytes as replies make them,
  // "<none>" or "<too large>".
  std::string text(const std::string& name) {
    info_cache::found f = cache_.find(name);
    last_ = f.text;
    if (f.is == info_cache::found::what::none) return "<none>";
    if (f.is == info_cache::found::what::too_large) return "<too large>";
    return f.text->bytes;
  }
  // The text last found is the one found before (kept, not read again).
  bool kept(const std::string& name) {
    auto before = last_;
    text(name);
    return before && last_ == before;
  }
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs + 50)); }

  TempDir dir_;
  info_cache cache_;
  std::shared_ptr<const info_text> last_;
};

struct Change {
  const char* name;                      // the row's test name
  const char* asked;                     // the name looked up
  std::function<void(TempDir&)> before;  // the files at first
  const char* first;                     // what is found then
  std::function<void(TempDir&)> change;  // what the sysop does
  const char* then;                      // what the next lookup finds
};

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
  if (last_) {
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
    info_cache::found f = cache.find("bob.USR");
    ASSERT_EQ(info_cache::found::what::text, f.is);
    ASSERT_EQ(plan, f.text->bytes) << "edit " << i;
  }
}

TEST_F(InfoCache, TextInPiecesAsTheReaderCutsThem) {
  using k = info_text::kind;
  const std::string raw = "one\r\ntwo\n$Ithree\r\n~Xecho\n" + std::string(600, 'p') +
                          "\nlast\x1a"
                          "gone\n";
  auto t = make_info_text(raw);
  const std::string expected_bytes =
      "one\ntwo\n$Ithree\n~Xecho\n" + std::string(600, 'p') + "\nlast";
  EXPECT_EQ(expected_bytes, t->bytes);
  const struct {
    k what;
    uint32_t begin, end;
  } pieces[] = {
      {k::plain, 0, 8},       // two plain lines in a row: one piece
      {k::templated, 8, 16},  // "$Ithree\n", its CR dropped
      {k::command, 16, 23},
      {k::plain, 23, 23 + 601 + 4},  // 511 bytes, the rest of the line and "last"
  };
  ASSERT_EQ(std::size(pieces), t->pieces.size());
  for (std::size_t i = 0; i < t->pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].what, t->pieces[i].what) << i;
    EXPECT_EQ(pieces[i].begin, t->pieces[i].begin) << i;
    EXPECT_EQ(pieces[i].end, t->pieces[i].end) << i;
  }
  // A piece cut at 511 bytes is a line of its own kind: here the rest is a command.
  auto cut = make_info_text(std::string(511, 'p') + "~Xtrue\n");
  ASSERT_EQ(2u, cut->pieces.size());
  EXPECT_EQ(k::command, cut->pieces[1].what);
}

TEST_F(InfoCache, StaysWithinItsBounds) {
  const int n = info_cache::kFiles + 6;
  for (int i = 0; i < n; ++i) dir_.write("f" + std::to_string(i) + ".USR", "x\n");
  settle();
  std::shared_ptr<const info_text> first;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ("x\n", text("f" + std::to_string(i) + ".USR"));
    if (i == 0) first = last_;
  }
  EXPECT_EQ(info_cache::kFiles, cache_.files());
  EXPECT_TRUE(kept("f" + std::to_string(n - 1) + ".USR"));  // the last read stays
  text("f0.USR");
  EXPECT_NE(first, last_) << "the file used longest ago went, and is read again";

  const std::string large(info_cache::kFileMax - 100, 'L');
  for (int i = 0; i < 20; ++i) dir_.write("large" + std::to_string(i) + ".USR", large + "\n");
  settle();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(large + "\n", text("large" + std::to_string(i) + ".USR"));
  EXPECT_LE(cache_.bytes(), info_cache::kTotalBytes);
  EXPECT_TRUE(kept("large19.USR"));
  dir_.write("huge.USR", std::string(info_cache::kFileMax + 1, 'H'));
  EXPECT_EQ("<too large>", text("huge.USR"));
}

// Past the names it keeps, a directory is read for each lookup that misses the exact
// name: the file is still found ignoring case, and a new one at once.
// The name the directory lists last: past the names kept, whatever the file system's
// order.
TEST_F(InfoCache, ADirectoryOfManyNamesIsStillSearched) {
  for (std::size_t i = 0; i <= info_cache::kNamesMax; ++i)
    dir_.write("n" + std::to_string(i) + ".usr", "n" + std::to_string(i) + "\n");
  std::string last;
  DIR* d = ::opendir(".");
  ASSERT_NE(nullptr, d);
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] == 'n') last = e->d_name;
  ::closedir(d);
  const std::string base = last.substr(0, last.size() - 4);
  for (int round = 0; round < 2; ++round) {  // before and after the directory settles
    EXPECT_EQ(base + "\n", text("N" + base.substr(1) + ".USR")) << last;
    EXPECT_EQ("<none>", text("erin.USR"));
    settle();
  }
  dir_.write("ERIN.USR", "Erin\n");
  EXPECT_EQ("Erin\n", text("erin.USR"));
}

}  // namespace
