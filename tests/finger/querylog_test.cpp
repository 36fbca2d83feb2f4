// The query log: bytes that came from the network are escaped before they are logged.
#include "querylog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeForLog, ControlBytesBecomeHex) {
  const struct { std::string in, out; } cases[] = {
      {"bob", "bob"},
      {"Quit\n", "Quit\\x0a"},
      {std::string("a\x1b[2Jb\x7f\tc\r", 10), "a\\x1b[2Jb\\x7f\\x09c\\x0d"},
      {"caf\xc3\xa9 \\x", "caf\xc3\xa9 \\x"},  // other bytes stand
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, escape_for_log(c.in));
}

}  // namespace
