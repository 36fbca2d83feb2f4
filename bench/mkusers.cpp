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
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRecord = 1266;

// Offsets of the fields the reports read (the user file's record layout).
constexpr int kName = 0;            // text, 36 bytes
constexpr int kComputerType = 529;  // 16-bit unsigned
constexpr int kLastLogon = 545;     // 32-bit signed, seconds since 1970
constexpr int kBirthYear = 553;     // 16-bit signed
constexpr int kBirthMonth = 555;    // 8-bit
constexpr int kBirthDay = 556;      // 8-bit
constexpr int kGender = 557;        // 'M' or 'F'
constexpr int kGroup = 566;         // 32-bit signed
constexpr int kNumCalls = 586;
constexpr int kUlNum = 590;
constexpr int kDlNum = 594;
constexpr int kUlk = 598;
constexpr int kDlk = 602;
constexpr int kNumPosts = 622;
constexpr int kAttribs = 642;       // bit 0x1000: twit
constexpr int kTotalMins = 674;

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

void put16(unsigned char* r, int at, uint32_t v) {
  r[at] = uint8_t(v);
  r[at + 1] = uint8_t(v >> 8);
}
void put32(unsigned char* r, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

const char* const kFirst[] = {"Alice", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace",
                              "Heidi", "Ivan", "Judy", "Mallory", "Oscar", "Peggy",
                              "Trent", "Victor", "Walter"};
const char* const kLast[] = {"Archer", "Baker", "Carter", "Dyer", "Fisher", "Glover",
                             "Hunter", "Mason", "Porter", "Sawyer", "Turner", "Weaver"};

void fill(unsigned char* r, int index, const char* sysop, Rng& rng) {
  std::memset(r, 0, kRecord);
  char name[36];
  if (index == 0) {
    std::snprintf(name, sizeof name, "%s", sysop);
  } else {
    std::snprintf(name, sizeof name, "%s %s %d", kFirst[rng.below(16)], kLast[rng.below(12)],
                  index);
  }
  std::memcpy(r + kName, name, std::strlen(name));
  put16(r, kComputerType, 1 + rng.below(6));
  put32(r, kLastLogon, 788918400u + uint32_t(rng.below(31536000)));  // during 1995
  put16(r, kBirthYear, 1930 + rng.below(60));
  r[kBirthMonth] = uint8_t(1 + rng.below(12));
  r[kBirthDay] = uint8_t(1 + rng.below(28));
  r[kGender] = rng.below(3) ? 'M' : 'F';
  put32(r, kGroup, uint32_t(5 * rng.below(6)));
  put32(r, kNumCalls, rng.below(4) ? rng.below(2000) : 1);
  put32(r, kUlNum, rng.below(300));
  put32(r, kDlNum, rng.below(3000));
  put32(r, kUlk, rng.below(200000));
  put32(r, kDlk, rng.below(900000));
  put32(r, kNumPosts, rng.below(5000));
  put32(r, kAttribs, rng.below(50) ? 0 : 0x1000);
  put32(r, kTotalMins, rng.below(100000));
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
  std::vector<unsigned char> rec(kRecord);
  for (long i = 0; i < records; ++i) {
    fill(rec.data(), int(i), sysop, rng);
    if (std::fwrite(rec.data(), 1, kRecord, out) != size_t(kRecord)) {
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
