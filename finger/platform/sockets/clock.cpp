// The monotonic clock, the boot clock and the local time text.
#include "platform/sockets/clock.h"

#include <cstring>
#include <ctime>

long long monotonic_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out. A failed read
// gives 0, which looks the same as a real count of 0.
uint32_t milliseconds_since_boot() {
  struct timespec t;
  if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0;
  uint64_t ms =
      static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // a count of 32 bits: it wraps after about 49.7 days
}

namespace {

// Expects 0 to 99: a larger value keeps just its last two digits, so 123 gives 23. Writes no
// terminator and returns the place after the digits, so that calls chain.
char* put_two_digits(char* at, int n) {
  *at++ = static_cast<char>('0' + n / 10 % 10);
  *at++ = static_cast<char>('0' + n % 10);
  return at;
}

}  // namespace

void ctime_text(const std::tm& t, char* out) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // tm_wday and tm_mon index these tables unchecked, so both must be in range beforehand; now_text
  // tests them first.
  std::memcpy(out, kDays + 3 * t.tm_wday, 3);
  out[3] = ' ';
  std::memcpy(out + 4, kMonths + 3 * t.tm_mon, 3);
  char* at = out + 7;
  *at++ = ' ';
  *at++ = t.tm_mday >= 10 ? static_cast<char>('0' + t.tm_mday / 10) : ' ';  // "%3d"
  *at++ = static_cast<char>('0' + t.tm_mday % 10);
  *at++ = ' ';
  at = put_two_digits(at, t.tm_hour);
  *at++ = ':';
  at = put_two_digits(at, t.tm_min);
  *at++ = ':';
  at = put_two_digits(at, t.tm_sec);
  *at++ = ' ';
  long long year = 1900LL + t.tm_year;
  char digits[24];
  int n = 0;
  // Digits come out last first, 2024 as 4, 2, 0, 2, and are copied out backwards below; n == 0
  // lets year 0 give one digit.
  for (long long y = year < 0 ? -year : year; n == 0 || y > 0; y /= 10)
    digits[n++] = static_cast<char>('0' + y % 10);
  if (year < 0) digits[n++] = '-';
  if (n > 4) {  // asctime's 26 bytes hold no more: it gives no text at all
    out[0] = '\0';
    return;
  }
  while (n > 0) *at++ = digits[--n];
  *at = '\0';
}

const char* local_clock::now_text() {
  std::time_t now = std::time(nullptr);
  // An empty text is formed again even within the same second, which covers the first call and a
  // failed conversion.
  if (now == second_ && text_[0] != '\0') return text_;
  if (!zone_read_) {
    ::tzset();
    zone_read_ = true;
  }
  second_ = now;
  std::tm parts;
  if (!::localtime_r(&now, &parts) || parts.tm_wday < 0 || parts.tm_wday > 6 || parts.tm_mon < 0 ||
      parts.tm_mon > 11) {
    text_[0] = '\0';
    return text_;
  }
  ctime_text(parts, text_);
  return text_;
}
