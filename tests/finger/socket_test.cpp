// The caller's address as text and the loopback test that guards "Quit".
#include "platform/sockets/socket.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

namespace {

net_address parse(const char* text) {
  net_address a;
  if (::inet_pton(AF_INET, text, a.bytes) == 1)
    a.family = 4;
  else if (::inet_pton(AF_INET6, text, a.bytes) == 1)
    a.family = 6;
  return a;
}

TEST(CallerAddress, TextAndLoopback) {
  const struct {
    const char* address;
    const char* text;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.45.6.7", "127.45.6.7", true},  // all of 127.0.0.0/8
      {"128.0.0.1", "128.0.0.1", false},
      {"10.0.0.1", "10.0.0.1", false},
      {"203.100.99.255", "203.100.99.255", false},  // the longest text, each width of number
      {"0.0.0.0", "0.0.0.0", false},
      {"::1", "::1", true},
      {"::ffff:127.0.0.1", "127.0.0.1", true},  // v4-mapped shows as dotted IPv4
      {"::ffff:192.0.2.9", "192.0.2.9", false},
      {"2001:db8::1", "2001:db8::1", false},
      {"::", "::", false},
  };
  for (const auto& c : cases) {
    net_address a = parse(c.address);
    ASSERT_NE(0, a.family) << c.address;
    char text[46];
    address_text(a, text, sizeof text);
    EXPECT_STREQ(c.text, text) << c.address;
    EXPECT_EQ(c.loopback, is_loopback(a)) << c.address;
  }
}

// A v4-mapped caller (a dual-stack listener, xinetd, systemd) gets the name of its
// IPv4 address: hosts files and PTR records know no ::ffff: form.
TEST(CallerAddress, V4MappedIsLookedUpAsIPv4) {
  std::string v4_name;
  if (!reverse_lookup(parse("127.0.0.1"), &v4_name)) GTEST_SKIP() << "127.0.0.1 has no name here";
  std::string mapped_name;
  EXPECT_TRUE(reverse_lookup(parse("::ffff:127.0.0.1"), &mapped_name));
  EXPECT_EQ(v4_name, mapped_name);
}

TEST(CallerAddress, UnknownFamilyIsZeros) {
  char text[46];
  address_text(net_address{}, text, sizeof text);
  EXPECT_STREQ("0.0.0.0", text);
  EXPECT_FALSE(is_loopback(net_address{}));
}

}  // namespace
