// The eleven ten-wide bands of the two breakdown histograms, and the arithmetic of
// one row: the share of the records, the bar and the percentage.
//
//   band:   1       2       ...  10       11
//   values: ..10    11..20  ...  91..100  101..
//
// A share is the band's count over the number of records, rounded to a 32-bit float
// and kept in that form; the bar and the percentage are worked from the stored
// float in double precision, so 7 of 10 (stored just below 0.7) gives a bar of 34.
#pragma once

#include <cstdint>

constexpr int kBands = 11;
constexpr int kBarFull = 50;  // bytes of the bar of a band holding every record

// The band (0 for band 1 .. 10 for band 11) of a number of calls or an age: 10 and
// below (0 and negative values too) in the first, 101 and above in the last.
int band_of(int32_t value);

// count / records as a 32-bit float; 0 when there are no records.
float band_share(uint32_t count, int32_t records);

// Bytes of the bar: 50 x share in double precision, truncated toward zero.
int bar_length(float share);

// The percentage written with "%3.2f": 100 x share in double precision.
double band_percent(float share);
