// bench_mkusers: writes a BBS user file of N records for the benchmarks, with
// every field the reports read filled from a fixed pseudo-random sequence, so two
// runs with the same arguments write the same bytes.
//
//   bench_mkusers OUT RECORDS [SYSOP]
//
// Record 1 bears the sysop's name (default "Joe Sysop", the configuration's
// default), so every scan takes its sysop skip once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "userrecord.h"

namespace {

struct Rng {  // xorshift64*: small, fast and the same everywhere
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  int32_t below(uint32_t n) { return int32_t(next() % n); }
};

const char* const kFirst[] = {"Alice", "Bob",   "Carol",  "Dave",  "Erin",    "Frank",
                              "Grace", "Heidi", "Ivan",   "Judy",  "Mallory", "Oscar",
                              "Peggy", "Trent", "Victor", "Walter"};
const char* const kLast[] = {"Archer", "Baker", "Carter", "Dyer",   "Fisher", "Glover",
                             "Hunter", "Mason", "Porter", "Sawyer", "Turner", "Weaver"};

// Record `index` (from 0) of the file: the sysop's for index 0.
UserRecord make_user(int index, const char* sysop, Rng& rng) {
  char name[UserRecord::kNameWidth];
  if (index == 0) {
    std::snprintf(name, sizeof name, "%s", sysop);
  } else {
    std::snprintf(name, sizeof name, "%s %s %d", kFirst[rng.below(16)], kLast[rng.below(12)],
                  index);
  }
  // The fields in the order the sequence is drawn, so the same arguments give the
  // same bytes.
  UserRecord r;
  r.name(name);
  r.computer_type(uint16_t(1 + rng.below(6)));
  r.last_logon(int32_t(788918400u + uint32_t(rng.below(31536000))));  // during 1995
  int16_t year = int16_t(1930 + rng.below(60));
  int8_t month = int8_t(1 + rng.below(12));
  r.birth(year, month, int8_t(1 + rng.below(28)));
  r.gender(rng.below(3) ? 'M' : 'F');
  r.group(5 * rng.below(6));
  r.numcalls(rng.below(4) ? rng.below(2000) : 1);
  r.ulnum(rng.below(300));
  r.dlnum(rng.below(3000));
  r.ulk(rng.below(200000));
  r.dlk(rng.below(900000));
  r.numposts(rng.below(5000));
  r.attribs(rng.below(50) ? 0 : UserRecord::kTwit);
  r.totalminsever(rng.below(100000));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_mkusers OUT RECORDS [SYSOP]\n");
    return 2;
  }
  long records = std::strtol(argv[2], nullptr, 10);
  const char* sysop = argc > 3 ? argv[3] : "Joe Sysop";
  if (records < 0 || records > 1000000) {
    std::fprintf(stderr, "bench_mkusers: RECORDS must be 0..1000000\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  Rng rng;
  for (long i = 0; i < records; ++i) {
    const UserRecord rec = make_user(int(i), sysop, rng);
    const std::string& bytes = rec.bytes();
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      std::perror(argv[1]);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
