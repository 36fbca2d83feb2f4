// Whether a test may put a child in private namespaces here, and when not, why.
// Every system test that needs a namespace asks this one question, so each skips
// with the same reason where the machine cannot give it one: not root, no
// unshare(1), a kernel or a container that refuses, or a root that is not a mount
// point (a plain chroot, as many build roots are), where the mounts of a private
// mount namespace could not be kept from the machine's own. A test that wants a pid
// namespace's own /proc (--mount-proc) asks for a mount namespace too.
#pragma once

#include <string>

// The namespaces a test needs, or-ed together.
enum NamespaceKind : unsigned {
  kNetworkNamespace = 1,  // unshare --net: a loopback of its own
  kMountNamespace = 2,    // unshare --mount: mounts that stay in it
  kPidNamespace = 4,      // unshare --pid --fork --kill-child: ends all it holds at once
};

// "" when a child can be put in private namespaces of every kind in `kinds` with
// unshare(1), as the test's own process is root; else why not, in words fit for the
// test's skip message. Asked once per set of kinds and kept.
std::string why_no_namespaces(unsigned kinds);

// Skips the running test, naming why, unless its namespaces `kinds` can be had.
#define SKIP_WITHOUT_NAMESPACES(kinds)                                           \
  do {                                                                           \
    const std::string why_no_namespaces_here = why_no_namespaces(kinds);         \
    if (!why_no_namespaces_here.empty()) GTEST_SKIP() << why_no_namespaces_here; \
  } while (0)
