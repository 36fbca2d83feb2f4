// Whole files: the one reader the tests use.
#pragma once

#include <string>

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);
