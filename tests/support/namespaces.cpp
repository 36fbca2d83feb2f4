// The namespace probe: unshare(1) run once for each set of kinds asked, with the
// options the tests give it.
#include "support/namespaces.h"

#include <unistd.h>

#include <mutex>
#include <sstream>
#include <vector>

#include "support/account.h"
#include "support/files.h"
#include "support/process.h"

namespace {

const char kUnshare[] = "/usr/bin/unshare";

// The names of the kinds, for the messages: "network and mount".
std::string kind_names(unsigned kinds) {
  std::vector<std::string> names;
  if (kinds & kNetworkNamespace) names.push_back("network");
  if (kinds & kMountNamespace) names.push_back("mount");
  if (kinds & kPidNamespace) names.push_back("pid");
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// True when some mount's mount point is this process's root: false in a plain
// chroot, whose root is a directory of a file system mounted elsewhere.
bool root_is_a_mount_point() {
  std::istringstream mounts(read_file("/proc/self/mountinfo"));
  std::string id, parent, device, root, mount_point, rest;
  while (mounts >> id >> parent >> device >> root >> mount_point && std::getline(mounts, rest))
    if (mount_point == "/") return true;
  return false;
}

std::string probe(unsigned kinds) {
  const std::string what = "private " + kind_names(kinds) + " namespaces";
  if (!running_as_root()) return "needs root for " + what;
  if (::access(kUnshare, X_OK) != 0)
    return std::string("needs ") + kUnshare + " (Debian package util-linux) for " + what;
  std::vector<std::string> args;
  if (kinds & kNetworkNamespace) args.push_back("--net");
  if (kinds & kMountNamespace) args.push_back("--mount");
  if (kinds & kPidNamespace)
    for (const char* a : {"--pid", "--fork", "--kill-child"}) args.push_back(a);
  if ((kinds & kPidNamespace) && (kinds & kMountNamespace)) args.push_back("--mount-proc");
  args.push_back("/bin/true");
  RunResult r = run_program(kUnshare, args);
  if (r.status == 0) return "";
  std::string err = r.err;
  while (!err.empty() && err.back() == '\n') err.pop_back();
  if ((kinds & kMountNamespace) && !root_is_a_mount_point()) {
    const std::string why =
        ": / is not a mount point here (a plain chroot), so no mount namespace "
        "can be made private (" +
        err + ")";
    return "no " + what + why + "; mount --bind the root on itself before entering it to run this";
  }
  return "no " + what + " here: " + err;
}

}  // namespace

std::string why_no_namespaces(unsigned kinds) {
  static std::mutex lock;
  static std::string answers[8];
  static bool asked[8] = {};
  const unsigned k = kinds & 7;
  std::lock_guard<std::mutex> hold(lock);
  if (!asked[k]) {
    answers[k] = probe(k);
    asked[k] = true;
  }
  return answers[k];
}
