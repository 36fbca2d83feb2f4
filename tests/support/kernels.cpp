/*
 * Installs seccomp filters for the calling process, and builds one that makes clone3 look absent.
 * Only x86-64 builds whose headers know clone3 have that filter; others get false.
 */
#include "support/kernels.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

bool install_seccomp_filter(sock_filter* filter, std::size_t count) {
  sock_fprog program = {static_cast<unsigned short>(count), filter};
  // The kernel takes a filter from an unprivileged process only after no_new_privs is set, so this
  // order is needed.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool refuse_clone3() {
#if defined(__x86_64__) && defined(__NR_clone3)
  // Another architecture is allowed before the call number is read, as the number would mean
  // something else there. ENOSYS is what a kernel without the call returns, so a C library with a
  // fallback goes on to clone.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return install_seccomp_filter(filter, sizeof filter / sizeof filter[0]);
#else
  return false;
#endif
}
