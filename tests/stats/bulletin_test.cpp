// Replacing a bulletin whole: only a regular file or nothing is replaced, through an
// unnamed file beside it (a named one where the file system has none), at the end
// of its links, with the bulletin's own permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/bulletin.h"
#include "support/filesystems.h"
#include "support/tempdir.h"

namespace {

// Writes `text` to the replacement open on `fd`; false when a write fails.
bool Write(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

TEST(Bulletin, ABulletinThatIsNoRegularFileIsRefused) {
  TempDir dir;
  dir.fifo("FIFO.TXT");
  dir.socket("SOCK.TXT");
  dir.mkdir("DIR.TXT");
  dir.symlink("/dev/null", "NULL.TXT");
  dir.symlink("FIFO.TXT", "TOFIFO.TXT");
  dir.symlink("LOOP.TXT", "LOOP.TXT");
  for (const char* name : {"FIFO.TXT", "SOCK.TXT", "DIR.TXT", "NULL.TXT", "TOFIFO.TXT", "LOOP.TXT",
                           "DIR.TXT/", "/dev/full", ""}) {
    EXPECT_EQ(-1, bulletin_open(dir.path(name).c_str())) << name;
  }
  EXPECT_EQ((std::vector<std::string>{"DIR.TXT", "FIFO.TXT", "LOOP.TXT", "NULL.TXT", "SOCK.TXT",
                                      "TOFIFO.TXT"}),
            dir.list());
  int fd = bulletin_open(dir.path("OK.TXT").c_str());  // nothing was left half open
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(bulletin_install(fd));
}

// Until it is installed the replacement has no name at all, and the old bytes are
// there whole.
TEST(Bulletin, TheBulletinIsReplacedWholeOnInstall) {
  TempDir dir;
  dir.write("R.TXT", "old");
  int fd = bulletin_open(dir.path("R.TXT").c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Write(fd, "new\r\n"));
  EXPECT_EQ("old", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
  EXPECT_TRUE(bulletin_install(fd));
  EXPECT_EQ("new\r\n", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

// Where the file system has no unnamed files, the replacement is a named temporary
// file beside the bulletin, which install renames over it and discard removes. (Run
// in a child: the filter that makes unnamed files fail cannot be taken back.)
TEST(Bulletin, WithoutUnnamedFilesANamedTemporaryFileServes) {
  TempDir dir;
  dir.write("R.TXT", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!refuse_unnamed_files()) ::_exit(77);
    int fd = bulletin_open(dir.path("R.TXT").c_str());
    if (fd < 0 || !Write(fd, "new\r\n")) ::_exit(1);
    std::vector<std::string> during = dir.list();  // the bulletin and the temporary file
    if (during.size() != 2 || during[0].substr(0, 7) != ".R.TXT." || during[0].size() != 13)
      ::_exit(2);
    if (!bulletin_install(fd)) ::_exit(3);
    fd = bulletin_open(dir.path("NEW.TXT").c_str());
    if (fd < 0 || dir.list().size() != 2) ::_exit(4);
    bulletin_discard();
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("new\r\n", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

// Through a chain of relative links, in another directory: the file at the end is
// replaced, the links stay links; a link that leads to nothing yet creates its file.
TEST(Bulletin, ALinkedBulletinIsReplacedWhereItLeads) {
  TempDir dir;
  dir.write("store/real/R.TXT", "old");
  dir.mkdir("board");
  dir.symlink("../store/link2", "board/R.TXT");
  dir.symlink("real/R.TXT", "store/link2");
  dir.symlink("real/NEW.TXT", "store/NEW.TXT");
  for (const char* name : {"board/R.TXT", "store/NEW.TXT"}) {
    int fd = bulletin_open(dir.path(name).c_str());
    ASSERT_GE(fd, 0) << name;
    ASSERT_TRUE(Write(fd, "new\r\n")) << name;
    EXPECT_TRUE(bulletin_install(fd)) << name;
  }
  EXPECT_EQ("new\r\n", dir.read("store/real/R.TXT"));
  EXPECT_EQ("new\r\n", dir.read("store/real/NEW.TXT"));
  namespace fs = std::filesystem;
  EXPECT_EQ("../store/link2", fs::read_symlink(dir.path("board/R.TXT")).string());
  EXPECT_EQ("real/R.TXT", fs::read_symlink(dir.path("store/link2")).string());
  EXPECT_EQ(
      (std::vector<std::string>{"board", "board/R.TXT", "store", "store/NEW.TXT", "store/link2",
                                "store/real", "store/real/NEW.TXT", "store/real/R.TXT"}),
      dir.list());
}

// A bulletin made read-only stays as it is: it could not be opened for writing.
TEST(Bulletin, AReadOnlyBulletinIsRefused) {
  TempDir dir;
  dir.write("R.TXT", "frozen");
  ::chmod(dir.path("R.TXT").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);  // the directory is writable: only the file is not
  // Root may write any file, so under root the attempt is made as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(bulletin_open(dir.path("R.TXT").c_str()) < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ("frozen", dir.read("R.TXT"));
  EXPECT_EQ(std::vector<std::string>{"R.TXT"}, dir.list());
}

// An existing bulletin keeps its mode; a new one gets 0666 less the umask.
TEST(Bulletin, PermissionsOfTheBulletin) {
  TempDir dir;
  dir.write("OLD.TXT", "old");
  ::chmod(dir.path("OLD.TXT").c_str(), 0604);
  mode_t saved = ::umask(027);
  for (const char* name : {"OLD.TXT", "NEW.TXT"}) {
    int fd = bulletin_open(dir.path(name).c_str());
    ASSERT_GE(fd, 0) << name;
    EXPECT_TRUE(bulletin_install(fd)) << name;
  }
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.path("OLD.TXT").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  ASSERT_EQ(0, ::stat(dir.path("NEW.TXT").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

}  // namespace
