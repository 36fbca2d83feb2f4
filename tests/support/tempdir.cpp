/*
 * Gives a test a directory with a unique name and turns relative names into paths below it for
 * making, reading and listing files. The constructor creates the root that the other methods build
 * on, and the destructor removes the whole tree. Entering changes the current directory of the
 * whole process, so leaving has to come before removal.
 */
#include "support/tempdir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/files.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvex-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
}

TempDir::~TempDir() {
  // The process steps out first, so that its current directory is not the one being removed.
  leave();
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempDir::path(const std::string& rel) const { return root_ + "/" + rel; }

void TempDir::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = path(rel);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

std::string TempDir::read(const std::string& rel) const { return read_file(path(rel)); }

bool TempDir::exists(const std::string& rel) const {
  std::error_code ec;
  return fs::exists(path(rel), ec);
}

void TempDir::fifo(const std::string& rel) const {
  if (::mkfifo(path(rel).c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + rel);
}

void TempDir::socket(const std::string& rel) const {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = path(rel);
  // The comparison leaves room for the terminating null, which the copy below includes: a 108-byte
  // sun_path takes at most 107 characters.
  if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Closing the descriptor does not unlink the name, so the socket file remains.
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind a socket at " + p);
}

void TempDir::symlink(const std::string& target, const std::string& rel) const {
  fs::create_symlink(target, path(rel));
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    names.push_back(e.path().lexically_relative(root_).string());
  std::sort(names.begin(), names.end());
  return names;
}

void TempDir::enter() {
  // Only the first call records the old directory; a second one would otherwise save the root
  // itself as the place to return to.
  if (previous_.empty()) previous_ = fs::current_path().string();
  fs::current_path(root_);
}

void TempDir::leave() {
  if (previous_.empty()) return;
  // Errors are dropped because the destructor calls this too. Clearing the saved path makes a
  // repeated call do nothing.
  std::error_code ec;
  fs::current_path(previous_, ec);
  previous_.clear();
}
