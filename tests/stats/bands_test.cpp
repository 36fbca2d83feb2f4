// The arithmetic of the breakdown histograms: bands, shares, bars and percentages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reports/bands.h"

namespace {

std::string percent_text(float share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3.2f", band_percent(share));
  return buf;
}

TEST(Bands, EdgesFallInOneBandEach) {
  const struct {
    int32_t value;
    int band;
  } cases[] = {
      {-2147483647 - 1, 0},
      {-1, 0},
      {0, 0},
      {1, 0},
      {10, 0},
      {11, 1},
      {20, 1},
      {21, 2},
      {50, 4},
      {51, 5},
      {90, 8},
      {91, 9},
      {100, 9},
      {101, 10},
      {2147483647, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(c.band, band_of(c.value)) << "value " << c.value;
}

TEST(Bands, ShareBarAndPercentFromTheStoredFloat) {
  // clang-format off
  const struct {
    uint32_t count;
    int32_t records;
    int bar;
    const char* percent;
  } cases[] = {
      {12, 120, 5, "10.00"},   // 0.1f is slightly above 0.1
      {7, 10, 34, "70.00"},    // 0.7f is just below 0.7: 34 bytes, not 35
      {1, 50, 0, "2.00"},      // 50 x 0.02f is just below 1: no bar
      {1, 32, 1, "3.12"},      // exactly 3.125, ties to even
      {3, 32, 4, "9.38"},      // exactly 9.375, ties to even upward
      {120, 120, 50, "100.00"},  // the whole file in one band
      {0, 120, 0, "0.00"},
      {0, 0, 0, "0.00"},       // empty user file: no divisor, every share 0
  };
  // clang-format on
  for (const auto& c : cases) {
    float share = band_share(c.count, c.records);
    EXPECT_EQ(c.bar, bar_length(share)) << c.count << " of " << c.records;
    EXPECT_EQ(c.percent, percent_text(share)) << c.count << " of " << c.records;
  }
}

TEST(Bands, ShareIsRoundedToFloat) {
  // 1/3 as a float is 0.3333333432674408, not the double 0.333...; the percentage
  // shows the float's value.
  EXPECT_EQ(1.0f / 3.0f, band_share(1, 3));
  EXPECT_EQ("33.33", percent_text(band_share(1, 3)));
  EXPECT_EQ(16, bar_length(band_share(1, 3)));
}

}  // namespace
