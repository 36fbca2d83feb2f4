/*
 * Reads and writes whole files as raw bytes, with failure shown only by an empty string or false.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that appears only then still makes the result
  // false.
  out.close();
  return static_cast<bool>(out);
}
