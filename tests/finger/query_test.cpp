// The query rule in process: when a query has arrived, and the name it asks for.
#include "shared/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The arrival rule, fed as a connection would feed it: a line feed anywhere in a
// receive ends the query (what came with it is part of it), 512 bytes end it, the
// caller's close ends it, and the caller's time ends it with what has come, or as
// silent when nothing has.
TEST(QueryArrival, EndsAtALineFeedTheCapTheCloseOrTheTime) {
  using verdict = query_arrival::verdict;
  const struct {
    const char* name;
    std::vector<std::string> receives;
    char end;  // after the receives: 'c' the caller closes, 't' its time is up, '-' nothing
    verdict result;
    std::string bytes;
  } cases[] = {
      {"LineFeedInOneReceive", {"bob\r\n"}, '-', verdict::arrived, "bob\r\n"},
      {"LineFeedAfterPieces", {"b", "o", "b\r", "\n"}, '-', verdict::arrived, "bob\r\n"},
      {"BytesAfterTheLineFeedBelong", {"bob\r\nmore"}, '-', verdict::arrived, "bob\r\nmore"},
      {"NoLineFeedYet", {"bo"}, '-', verdict::waiting, "bo"},
      // clang-format off
      {"CapEndsIt", {std::string(300, 'x'), std::string(212, 'y')}, '-', verdict::arrived,
       std::string(300, 'x') + std::string(212, 'y')},
      // clang-format on
      {"CloseEndsIt", {"bob"}, 'c', verdict::arrived, "bob"},
      {"CloseWithNothingIsTheEmptyQuery", {}, 'c', verdict::arrived, ""},
      {"TimeUpTakesWhatCame", {"bo"}, 't', verdict::arrived, "bo"},
      {"TimeUpWithNothingIsSilent", {}, 't', verdict::silent, ""},
  };
  for (const auto& c : cases) {
    query_arrival q;
    for (const std::string& r : c.receives) {
      ASSERT_LE(r.size(), q.space_left()) << c.name;
      std::memcpy(q.space(), r.data(), r.size());
      q.received(r.size());
    }
    if (c.end == 'c') q.closed();
    if (c.end == 't') q.time_up();
    EXPECT_EQ(c.result, q.current()) << c.name;
    EXPECT_EQ(c.bytes, std::string(q.bytes(), static_cast<std::size_t>(q.length()))) << c.name;
  }
}

TEST(QueryName, FromTheArrivedBytes) {
  const struct {
    std::string bytes, name;
  } cases[] = {
      {"bob\r\n", "bob"},
      {"bob\n", "bob\n"},  // a bare line feed stays
      {"/W bob\r\n", "bob"},
      {"/W\t \tbob\r\n", "bob"},
      {"/Wbob\r\n", "/Wbob"},
      {"/W\r\n", "System"},
      {"\r\n", "System"},
      {"", "System"},
      {std::string("bo\0b\r\n", 6), "bo"},
      {std::string(60, 'n'), std::string(47, 'n')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, query_name(c.bytes.data(), static_cast<long>(c.bytes.size()))) << c.bytes;
}

}  // namespace
