// A temporary directory for one test: made on construction, removed with all it
// holds on destruction. Paths given to its verbs are relative to the directory.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, or that of `rel` inside it.
  const std::string& path() const { return root_; }
  std::string path(const std::string& rel) const;

  // Writes `bytes` to `rel`, making any missing parent directories.
  void write(const std::string& rel, const std::string& bytes) const;
  // Makes the directory `rel` (and its parents).
  void mkdir(const std::string& rel) const;
  // The whole content of `rel`; empty when it cannot be read.
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;

  // Special files at `rel`: a FIFO; a Unix-domain socket (bound and closed, so that
  // only its name stays); a symbolic link whose text is `target`.
  void fifo(const std::string& rel) const;
  void socket(const std::string& rel) const;
  void symlink(const std::string& target, const std::string& rel) const;
  // Every name in the directory and below it, relative and sorted ("a", "sub",
  // "sub/b"); links are listed, not followed.
  std::vector<std::string> list() const;

  // Makes the directory the current one until destruction (or leave()).
  void enter();
  void leave();

 private:
  std::string root_;
  std::string previous_;  // current directory before enter(); empty when not entered
};
