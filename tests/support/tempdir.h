// A temporary directory for one test: made on construction, removed with all it
// holds on destruction. Paths given to its verbs are relative to the directory.
#pragma once

#include <string>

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

  // Makes the directory the current one until destruction (or leave()).
  void enter();
  void leave();

 private:
  std::string root_;
  std::string previous_;  // current directory before enter(); empty when not entered
};
