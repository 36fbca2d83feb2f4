// The account a service started by a test runs as, and the owner and mode of the
// files it must write.
#pragma once

#include <sys/types.h>

#include <string>

// True when the tests run as root.
bool running_as_root();

// The account a service started by a test runs as: "nobody" when the tests run
// as root (so the servers run unprivileged, as the shipped files say), else the
// user running the tests.
struct Account {
  std::string name;
  uid_t uid;
  gid_t gid;
};
Account service_account();

// Gives `path` to `account` (chown), so an unprivileged server may write it.
void give_to(const std::string& path, const Account& account);

// Sets the permission bits of `path`.
void set_mode(const std::string& path, mode_t mode);
