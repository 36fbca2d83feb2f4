// The bands of the breakdown histograms and the arithmetic of one row.
#include "reports/bands.h"

int band_of(int32_t value) {
  if (value <= 10) return 0;
  if (value > 100) return kBands - 1;
  return int((value - 1) / 10);  // 11..20 -> 1, ..., 91..100 -> 9
}

float band_share(uint32_t count, int32_t records) {
  if (records <= 0) return 0.0f;  // an empty user file: every share 0
  return float(count) / float(records);
}

int bar_length(float share) { return int(double(share) * kBarFull); }

double band_percent(float share) { return double(share) * 100.0; }
