// The replacement of a bulletin. The new content goes to an unnamed file in the
// bulletin's directory (O_TMPFILE), which no one else can reach and which vanishes
// with the process however it ends, SIGKILL included. Once whole and synced it is
// linked in under a temporary name (".NAME.XXXXXX") and renamed over the bulletin:
// rename replaces a directory entry in one step, so readers see the old file or the
// new one, never a part of either. Where the file system has no unnamed files, the
// content is written to the named temporary file from the start (created anew, so
// that no other file is ever written through it). While a temporary name exists it
// is kept in a fixed buffer, where the abnormal end and the signals that end the run
// find it to remove it.
#include "platform/bulletin.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfs.h"

namespace {

// The temporary file while a replacement is open, and the bulletin it will replace.
// The signal handler reads temp_path only while temp_live is set.
char temp_path[PATH_MAX];
char target_path[PATH_MAX];
volatile sig_atomic_t temp_live = 0;
bool temp_unnamed = false;  // the open file is unnamed (O_TMPFILE), linked in by install

constexpr int kMaxLinks = 40;          // symbolic links followed, as the kernel's limit
constexpr std::size_t kSuffix = 6;     // the XXXXXX of the temporary name
constexpr std::size_t kNameMax = 255;  // longest name in a directory

// The board's own files that this run reads, which no report may replace.
struct FileId {
  dev_t dev;
  ino_t ino;
};
FileId protected_files[8];
int protected_count = 0;

bool is_protected(const struct stat& st) {
  for (int i = 0; i < protected_count; ++i)
    if (protected_files[i].dev == st.st_dev && protected_files[i].ino == st.st_ino) return true;
  return false;
}

// Signals that end a run from outside (a hang-up, Ctrl-C, a time limit, a file size
// limit) take the temporary file with them; the signal then ends the run as it
// would have. Signals the run was started with ignored stay ignored.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

void on_ending_signal(int sig) {
  bulletin_discard();
  ::raise(sig);  // the handler was reset, so this ends the process once we return
}

void catch_ending_signals() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : kEndingSignals) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_ending_signal;
    sa.sa_flags = SA_RESETHAND;
    sigfillset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Holds the ending signals back while the temporary file comes into being or goes,
// so that temp_live always tells whether the name is ours.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// The directory part of `path`, with its final '/' ("" for a bare name).
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows `path` through symbolic links to the name a write would reach. On return
// `path` is that name and `exists` tells whether a regular file is there (`st` its
// status). Anything but a regular file or nothing is refused (false, errno set),
// without being opened.
bool follow_links(std::string& path, struct stat& st, bool& exists) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      exists = false;
      return errno == ENOENT;  // a new bulletin; a missing directory fails later
    }
    if (S_ISREG(st.st_mode)) {
      exists = true;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    char link[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n <= 0) return false;
    if (std::size_t(n) == sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string to(link, std::size_t(n));
    path = to[0] == '/' ? to : directory_of(path) + to;  // relative to the link's directory
  }
  errno = ELOOP;
  return false;
}

// Gives the temporary name for bulletin `target` (".NAME.XXXXXX" in its directory)
// to a file: `make(path)` is tried with fresh names in temp_path until it succeeds
// or fails otherwise than with EEXIST. On success temp_live is set and make's
// result (>= 0) returned; -1 with errno on failure.
template <typename Make>
int with_temporary_name(const std::string& target, Make make) {
  std::string dir = directory_of(target);
  std::string base = target.substr(dir.size());
  if (base.size() > kNameMax - kSuffix - 2) base.resize(kNameMax - kSuffix - 2);
  std::string name = dir + "." + base + "." + std::string(kSuffix, 'X');
  if (name.size() >= sizeof temp_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // The suffix only has to differ from names already there (O_EXCL and link decide),
  // so the clock and the process number, stirred by a linear congruential step, do.
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t seed = uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) ^ (uint64_t(::getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t v = seed >> 16;
    for (std::size_t i = name.size() - kSuffix; i < name.size(); ++i, v /= 36)
      name[i] = kDigits[v % 36];
    std::memcpy(temp_path, name.c_str(), name.size() + 1);
    int made = make(temp_path);
    if (made >= 0) {
      temp_live = 1;
      return made;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;  // EEXIST
}

// Opens the replacement for bulletin `target`, with mode 0666 less the umask as
// the bulletin itself would be created: an unnamed file in its directory (sets
// `unnamed`), or, on a file system without them, the named temporary file.
int open_replacement(const std::string& target, bool& unnamed) {
  std::string dir = directory_of(target);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed = fd >= 0;
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;  // EISDIR: a kernel without
  return with_temporary_name(target, [](const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
}

// Gives the unnamed file `fd` the temporary name for bulletin `target`: through
// /proc/self/fd, which any process may link from, or, without /proc, by the
// descriptor itself (which needs CAP_DAC_READ_SEARCH). Returns false with errno.
bool link_in(int fd, const std::string& target) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return with_temporary_name(target, [&](const char* path) {
           if (::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
           if (errno != ENOENT) return -1;  // no /proc
           return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
         }) >= 0;
}

}  // namespace

int bulletin_open(const char* name) {
  std::string target = name;
  dos_separators(target.data());
  struct stat old;
  bool exists = false;
  if (target.empty() || target.back() == '/') {
    errno = target.empty() ? ENOENT : EISDIR;
    return -1;
  }
  if (!follow_links(target, old, exists)) return -1;
  if (exists && is_protected(old)) {
    errno = EEXIST;
    return -1;
  }
  // A bulletin this run may not write (made read-only by the sysop) is not replaced
  // either, as it could not be opened for writing.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return -1;
  if (target.size() >= sizeof target_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  catch_ending_signals();
  SignalsHeld held;
  bool unnamed = false;
  int fd = open_replacement(target, unnamed);
  if (fd < 0) return -1;
  if (exists) {
    // The bulletin's own permissions. Setting the owner is allowed only to a
    // privileged run (or for a group of its own); otherwise the runner's stay.
    // The mode is set after the owner, whose change may clear set-id bits.
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
      (void)!::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      int saved = errno;
      bulletin_discard();
      ::close(fd);
      errno = saved;
      return -1;
    }
  }
  std::memcpy(target_path, target.c_str(), target.size() + 1);
  temp_unnamed = unnamed;
  return fd;
}

bool bulletin_install(int fd) {
  // Synced before it gets a name, so that after a crash the bulletin is the old
  // one or the new one whole, never a new name over blocks not yet written.
  bool whole = ::fsync(fd) == 0;
  SignalsHeld held;
  if (whole && temp_unnamed) whole = link_in(fd, target_path);
  whole = ::close(fd) == 0 && whole;
  if (whole && ::rename(temp_path, target_path) == 0) {
    temp_live = 0;
    return true;
  }
  int saved = errno;
  bulletin_discard();
  errno = saved;
  return false;
}

void bulletin_discard() {
  if (temp_live) ::unlink(temp_path);
  temp_live = 0;
}

void bulletin_protect(int fd) {
  struct stat st;
  if (protected_count == int(sizeof protected_files / sizeof protected_files[0])) return;
  if (::fstat(fd, &st) == 0) protected_files[protected_count++] = FileId{st.st_dev, st.st_ino};
}
