// Descriptor limits through getrlimit/setrlimit, and the open ones from /proc.
#include "platform/sockets/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

long raise_descriptor_limit() {
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  if (r.rlim_cur < r.rlim_max) {
    struct rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  // A descriptor number must fit an int; anything past that is as good as unlimited.
  return r.rlim_cur > INT_MAX ? INT_MAX : static_cast<long>(r.rlim_cur);
}

int open_descriptors() {
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int n = 0;
    while (struct dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;  // the directory's own descriptor
  }
  // Without /proc: every number below the first few hundred, one by one.
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) ++n;
  return n;
}
