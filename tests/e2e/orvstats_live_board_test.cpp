// orvstats on a live board, end to end: FIFOs, devices and sockets where the board's
// files or the bulletins should be; a disk that fills up part way through a
// bulletin; a bulletin reached through a symbolic link; a caller who holds a
// bulletin open while it is replaced. After every case the directory holds exactly
// the files expected: no temporary file is left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tempdir.h"
#include "userrecord.h"

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const char kAbnormal[] = "Abnormal program termination\r\n";
const char kCannotOpen[] = "Cannot open output file.\nAbnormal program termination\r\n";
const char kCannotWrite[] = "Cannot write output file.\nAbnormal program termination\r\n";

// A board in a temporary directory: configuration, user file, both name files. The
// bulletins go to the same directory unless the configuration says otherwise.
struct Board {
  explicit Board(const std::string& extra_config = "") {
    dir.write("ORVSTATS.CFG", "SYSOP The Sysop\nBBSNAME Test Board\n" + extra_config);
    dir.write("users.", UserRecord().name("Ann").numcalls(3).computer_type(1).group(1).bytes());
    dir.write("system/Computer.", "PC\n");
    dir.write("system/groups.", "NAME Users\nNUMBER 1\n");
  }
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.cwd = dir.path();
    options.timeout_seconds = 20;  // a run that blocks would otherwise never end
    return run_program(ORVSTATS_BIN, args, options);
  }
  // The board's own files, with `more` added, as dir.list() gives them.
  static Names with(Names more) {
    Names names = {"ORVSTATS.CFG", "system", "system/Computer.", "system/groups.", "users."};
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Puts a special file of `kind` at `rel`, in place of what is there.
  void special(const std::string& kind, const std::string& rel) const {
    fs::remove(dir.path(rel));
    if (kind == "fifo") dir.fifo(rel);
    if (kind == "socket") dir.socket(rel);
    if (kind == "device") dir.symlink("/dev/zero", rel);  // endless bytes to a reader
    if (kind == "directory") dir.mkdir(rel);
  }
  TempDir dir;
};

const char* const kSpecialKinds[] = {"fifo", "device", "socket"};

// ---------------------------------------------------------------------------------
// Special files where the board's files should be: each counts as missing, with the
// message for a missing file, and the run never waits on it.

TEST(LiveBoard, AnInputThatIsNoRegularFileCountsAsMissing) {
  const struct {
    const char* file;  // the board's file replaced by a special one
    const char* flags;
    std::string err;  // what a missing file prints
    int status;
    Names bulletins;  // what the run writes all the same
  } cases[] = {
      {"users.", "-C", "Cannot open user file.\n >> ./users. <<\n", 1, {}},
      {"ORVSTATS.CFG",
       "-C",
       "Config file 'ORVSTATS.CFG' not found!\nI will just use the defaults then...\n",
       0,
       {"TTCL.TXT"}},
      {"system/Computer.",
       "-CP",
       std::string("Cannot open Computers. file.\n>> ./system/Computer. <<\n") + kAbnormal,
       3,
       {"TTCL.TXT"}},
      {"system/groups.",
       "-CG",
       std::string("Cannot open groups. file.\n>> ./system/groups. <<\n") + kAbnormal,
       3,
       {"TTCL.TXT"}},
  };
  for (const auto& c : cases) {
    for (const char* kind : kSpecialKinds) {
      Board board;
      board.special(kind, c.file);
      RunResult r = board.run({c.flags});
      std::string label = std::string(c.file) + " as a " + kind;
      ASSERT_FALSE(r.timed_out) << label;
      EXPECT_EQ(c.err, r.err) << label;
      EXPECT_EQ(c.status, r.status) << label;
      EXPECT_EQ(Board::with(c.bulletins), board.dir.list()) << label;
    }
  }
}

// A bulletin name that leads to anything but a regular file (or to nothing) is
// refused like one that cannot be created: the run stops there with that thing as
// it was, the bulletin before it written, none after it begun.
TEST(LiveBoard, ABulletinThatIsNoRegularFileEndsTheRun) {
  for (const char* kind : {"fifo", "device", "socket", "directory"}) {
    Board board;
    board.special(kind, "TTCL.TXT");
    RunResult r = board.run({"-DkCM"});
    ASSERT_FALSE(r.timed_out) << kind;
    EXPECT_EQ(kCannotOpen, r.err) << kind;
    EXPECT_EQ(3, r.status) << kind;
    EXPECT_EQ(Board::with({"TTCL.TXT", "TTDK.TXT"}), board.dir.list()) << kind;
  }
  // A link to the user file leaves the user file as it is.
  Board board;
  const std::string users = board.dir.read("users.");
  board.dir.symlink("users.", "TTCL.TXT");
  RunResult r = board.run({"-C"});
  EXPECT_EQ(kCannotOpen, r.err);
  EXPECT_EQ(users, board.dir.read("users."));
  EXPECT_EQ(Board::with({"TTCL.TXT"}), board.dir.list());
}

// ---------------------------------------------------------------------------------
// A full disk. The bulletins go to out/, where a small tmpfs is mounted when this
// machine lets the test mount one (root); otherwise a file size limit makes the
// write fail part way just the same (RLIMIT_FSIZE, with SIGXFSZ ignored).

class OutDisk {
 public:
  explicit OutDisk(const TempDir& dir) : path_(dir.path("out")) {
    dir.mkdir("out");
    if (!have_command("mount")) return;
    RunResult r = run_program("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", path_});
    mounted_ = r.status == 0;
  }
  ~OutDisk() {
    if (mounted_) run_program("umount", {path_});
  }
  OutDisk(const OutDisk&) = delete;
  OutDisk& operator=(const OutDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Fills the tmpfs until only `bytes` are free.
  void leave_free(long bytes) const {
    struct statvfs vfs;
    ASSERT_EQ(0, ::statvfs(path_.c_str(), &vfs));
    long avail = long(vfs.f_bavail * vfs.f_frsize);
    ASSERT_GT(avail, bytes);
    std::ofstream filler(path_ + "/filler", std::ios::binary);
    filler << std::string(std::size_t(avail - bytes), 'f');
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A twit list much longer than the room left: 2,000 twits in columns.
std::string many_twits() {
  std::string bytes;
  for (int i = 0; i < 2000; ++i)
    bytes += UserRecord().name("Twit Number " + std::to_string(i)).numcalls(i).twit().bytes();
  return bytes;
}

const char kOutConfig[] = "CLFILE out/TTCL.TXT\nTWFILE out/TWIT.TXT\n";
const char kOldTwit[] = "yesterday's twit list\r\n{PC";
const char kOldCallers[] = "yesterday's callers\r\n{PC";

TEST(LiveBoard, AFullDiskLeavesThePreviousBulletinWhole) {
  Board board(kOutConfig);
  OutDisk disk(board.dir);
  board.dir.write("users.", many_twits());
  board.dir.write("out/TWIT.TXT", kOldTwit);
  board.dir.write("out/TTCL.TXT", kOldCallers);
  RunOptions options;
  Names left = {"out", "out/TTCL.TXT", "out/TWIT.TXT"};
  if (disk.mounted()) {
    disk.leave_free(16384);  // the callers' page fits, the twit list does not
    left.push_back("out/filler");
  } else {
    if (!have_command("prlimit")) GTEST_SKIP() << "neither a tmpfs nor prlimit";
    options.prefix = {"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=16384 \"$@\"", "sh"};
  }
  RunResult r = board.run({"-CW"}, options);
  EXPECT_EQ(kCannotWrite, r.err);
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(kOldTwit, board.dir.read("out/TWIT.TXT"));
  Board reference(kOutConfig);  // the callers' page, replaced before the disk filled
  reference.dir.write("users.", many_twits());
  reference.dir.mkdir("out");
  ASSERT_EQ(0, reference.run({"-C"}).status);
  EXPECT_EQ(reference.dir.read("out/TTCL.TXT"), board.dir.read("out/TTCL.TXT"));
  EXPECT_EQ(Board::with(left), board.dir.list());
}

// A file size limit whose signal is not ignored ends the run by that signal; the
// bulletin being written stays as it was all the same.
TEST(LiveBoard, ASignalThatEndsTheRunTakesTheTemporaryFileWithIt) {
  if (!have_command("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  Board board(kOutConfig);
  board.dir.mkdir("out");
  board.dir.write("users.", many_twits());
  board.dir.write("out/TWIT.TXT", kOldTwit);
  RunOptions options;
  options.prefix = {"prlimit", "--fsize=16384", "--core=0"};
  RunResult r = board.run({"-W"}, options);
  EXPECT_EQ(SIGXFSZ, r.signal);
  EXPECT_EQ(kOldTwit, board.dir.read("out/TWIT.TXT"));
  EXPECT_EQ(Board::with({"out", "out/TWIT.TXT"}), board.dir.list());
}

// SIGKILL cannot be caught, so nothing can remove a temporary file after it: the
// report being written has no name until it is whole. The run is stopped while it
// writes one of the name lists (a report file of its open, and no temporary name in
// the directory: not the moment a whole report is being linked in), then killed.
TEST(LiveBoard, ARunKilledWhileWritingLeavesNoFileBehind) {
  Board board;
  std::string users;
  for (int i = 0; i < 20000; ++i)
    users += UserRecord().name("User " + std::to_string(i)).twit().bytes();
  board.dir.write("users.", users);
  board.dir.write("ULST.TXT", kOldCallers);
  ChildOptions o;
  o.argv = {ORVSTATS_BIN, "-IWL"};
  o.cwd = board.dir.path();
  Child run(o);
  const std::string prefix = board.dir.path() + "/";
  auto writing = [&] {  // a file of the run's in the board's directory but users.
    for (const std::string& f : open_files(run.pid()))
      if (f.compare(0, prefix.size(), prefix) == 0 && f != prefix + "users.") return true;
    return false;
  };
  auto temporary_names = [&] {
    int n = 0;
    for (const std::string& name : board.dir.list()) n += name[0] == '.';
    return n;
  };
  bool killed = false;
  int named = 0;  // stops at which a temporary name was there
  while (!killed && run.running()) {
    if (!writing()) continue;
    ASSERT_TRUE(stop_process(run.pid()));
    if (writing() && temporary_names() == 0) {
      ::kill(run.pid(), SIGKILL);
      killed = true;
    } else {
      ++named;
      ::kill(run.pid(), SIGCONT);
    }
  }
  ASSERT_TRUE(killed) << "never caught writing without a temporary name beside the bulletins ("
                      << named << " times with one)";
  ASSERT_TRUE(run.wait(10));
  EXPECT_EQ(SIGKILL, run.signal());
  EXPECT_EQ(0, temporary_names()) << testing::PrintToString(board.dir.list());
  EXPECT_EQ(kOldCallers, board.dir.read("ULST.TXT"));  // killed before its turn ended
}

// ---------------------------------------------------------------------------------
// Links and readers

TEST(LiveBoard, ALinkedBulletinIsReplacedThroughItsLink) {
  Board reference;  // the same run where the bulletin is a plain new file
  ASSERT_EQ(0, reference.run({"-C"}).status);
  Board board;
  board.dir.write("store/TTCL.TXT", kOldCallers);
  board.dir.symlink("store/TTCL.TXT", "TTCL.TXT");
  RunResult r = board.run({"-C"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(reference.dir.read("TTCL.TXT"), board.dir.read("store/TTCL.TXT"));
  EXPECT_EQ("store/TTCL.TXT", fs::read_symlink(board.dir.path("TTCL.TXT")).string());
  EXPECT_EQ(Board::with({"TTCL.TXT", "store", "store/TTCL.TXT"}), board.dir.list());
}

// A caller who has the bulletin open while the run replaces it reads the old bytes
// to their end; one who opens it afterwards reads the new bulletin whole.
TEST(LiveBoard, AReaderSeesTheOldBulletinOrTheNewOneWhole) {
  Board reference;
  ASSERT_EQ(0, reference.run({"-C"}).status);
  Board board;
  std::string old;
  for (int i = 0; i < 20000; ++i) old += "an old line of yesterday's bulletin\r\n";
  board.dir.write("TTCL.TXT", old);
  std::ifstream held(board.dir.path("TTCL.TXT"), std::ios::binary);
  ASSERT_TRUE(held.is_open());
  char first[10];
  held.read(first, sizeof first);  // a caller part way through the old bulletin
  ASSERT_EQ(0, board.run({"-C"}).status);
  std::string rest{std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()};
  EXPECT_EQ(old, std::string(first, sizeof first) + rest);
  EXPECT_EQ(reference.dir.read("TTCL.TXT"), board.dir.read("TTCL.TXT"));
  EXPECT_EQ(Board::with({"TTCL.TXT"}), board.dir.list());
}

}  // namespace
