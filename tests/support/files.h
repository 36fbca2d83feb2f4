// Whole files: the one reader the tests use, and a writer for a path outside a
// TempDir (another process's directory, through /proc).
#pragma once

#include <string>

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes `bytes` to `path` in place (an existing file is truncated, not replaced);
// false when it cannot be written.
bool write_file(const std::string& path, const std::string& bytes);
