// The scan every report makes, with the sysop skip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "scan.h"
#include "support/tempdir.h"
#include "support/userrecord.h"

namespace {

// The names for_each_user hands on, for a user file of `names` and sysop `sysop`.
std::vector<std::string> Scan(const std::vector<std::string>& names, const char* sysop) {
  TempDir dir;
  std::string bytes;
  for (const auto& n : names) bytes += UserRecord().name(n).bytes();
  dir.write("users.", bytes);
  users = dos_open_read(dir.path("users.").c_str());
  NumUsers = int32_t(names.size());
  std::strcpy(config.sysop, sysop);
  std::vector<std::string> seen;
  for_each_user([&] { seen.push_back(user.name); });
  dos_close(users);
  users = -1;
  return seen;
}

using Names = std::vector<std::string>;

TEST(ForEachUser, SysopSkip) {
  const struct {
    const char* why;
    Names file;
    const char* sysop;
    Names processed;
  } cases[] = {
      {"no sysop", {"a", "b", "c"}, "Joe Sysop", {"a", "b", "c"}},
      {"sysop in the middle", {"a", "Joe Sysop", "b", "c"}, "Joe Sysop", {"a", "b", "c"}},
      {"any case", {"a", "JOE sysop", "b"}, "Joe Sysop", {"a", "b"}},
      {"sysop first", {"Joe Sysop", "a"}, "Joe Sysop", {"a"}},
      {"sysop last: nothing in its place", {"a", "b", "Joe Sysop"}, "Joe Sysop", {"a", "b"}},
      {"sysop alone", {"joe sysop"}, "Joe Sysop", {}},
      {"two in a row: the second is processed",
       {"a", "Joe Sysop", "joe sysop", "b"}, "Joe Sysop", {"a", "joe sysop", "b"}},
      {"three in a row", {"Joe Sysop", "Joe Sysop", "Joe Sysop"}, "Joe Sysop", {"Joe Sysop"}},
      {"prefix is not the sysop", {"Joe", "Joe Sysop2"}, "Joe Sysop", {"Joe", "Joe Sysop2"}},
      {"empty sysop skips empty names", {"", "a", "b"}, "", {"a", "b"}},
      {"empty file", {}, "Joe Sysop", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.processed, Scan(c.file, c.sysop)) << c.why;
}

}  // namespace
