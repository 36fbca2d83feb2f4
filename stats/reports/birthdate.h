// Dates of birth against today's date: the age in whole years for the age breakdown
// and the birthday test for the birthday list. Today's date is passed in, so the
// rules can be checked on any date.
#pragma once

#include <cstdint>

struct CalendarDate {
  int year;   // four digits
  int month;  // 1..12
  int day;    // 1..31
};

// The age in whole years on `today` of someone born on the given day: the years
// between, less one when this year's birthday is still to come. A birthday today
// counts as reached. The fields are taken as the user record holds them, unchecked.
int32_t age_on(const CalendarDate& today, int16_t birthyear, int8_t birthmonth, int8_t birthday);

// True when the age breakdown leaves the record out: an age equal to the current
// year number, which is what a record without a birth year gives (a birth year of 0
// whose month and day are not later in the year than today).
bool age_unknown(const CalendarDate& today, int32_t age);

// True when the month and day of birth are today's; the year does not matter.
bool birthday_today(const CalendarDate& today, int8_t birthmonth, int8_t birthday);
