// Dates of birth against today's date.
#include "reports/birthdate.h"

int32_t age_on(const CalendarDate& today, int16_t birthyear, int8_t birthmonth, int8_t birthday) {
  // Worked in 32 bits: a 16-bit age would wrap for a nonsense birth year far in
  // the past and put that record among the youngest.
  int32_t age = int32_t(today.year) - int32_t(birthyear);
  if (today.month < birthmonth)
    --age;
  else if (today.month == birthmonth && today.day < birthday)
    --age;
  return age;
}

bool age_unknown(const CalendarDate& today, int32_t age) { return age == today.year; }

bool birthday_today(const CalendarDate& today, int8_t birthmonth, int8_t birthday) {
  return birthmonth == today.month && birthday == today.day;
}
