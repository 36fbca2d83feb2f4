// Kernels as a test needs them and this machine may not have them: one without
// clone3 (before Linux 5.5, or behind a seccomp filter that refuses it).
#pragma once

#include <linux/filter.h>

#include <cstddef>

// Installs the seccomp filter of `count` instructions for this process and its
// children, for good; false when the kernel does not take it.
bool install_seccomp_filter(sock_filter* filter, std::size_t count);

// Makes every later clone3 by this process and its children fail with ENOSYS: a
// seccomp filter, which cannot be taken back, so call it in a child the test forked.
// False when the filter cannot be installed here (another processor architecture, a
// kernel without seccomp).
bool refuse_clone3();
