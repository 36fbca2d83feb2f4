/*
 * Picks the account for services under test and hands files over to it, turning failed lookups and
 * system calls into std::runtime_error.
 */
#include "support/account.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

bool running_as_root() { return ::geteuid() == 0; }

Account service_account() {
  const passwd* pw = running_as_root() ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (!pw) throw std::runtime_error("no account for the service");
  // The passwd entry is static storage that later lookups may overwrite, so the name is copied
  // into the Account.
  return {pw->pw_name, pw->pw_uid, pw->pw_gid};
}

void give_to(const std::string& path, const Account& account) {
  if (::chown(path.c_str(), account.uid, account.gid) != 0)
    throw std::runtime_error("cannot chown " + path + ": " + std::strerror(errno));
}

void set_mode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot chmod " + path + ": " + std::strerror(errno));
}
