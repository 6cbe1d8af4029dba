#pragma once

#include <cstdint>

struct CLocalDate {
  int nYear;
  int nMonth;     // 1 to 12
  int nDay;       // 1 to 31
  int nHour = 0;  // 0 to 23
  int nMinute = 0;
  int nSecond = 0;
};

// Wall-clock time, replaceable so that tests choose what "now" is.
class IClock {
 public:
  virtual ~IClock() = default;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t Now() const = 0;
  // The date and time of day of t in the user's local time zone.
  virtual CLocalDate LocalDate(int64_t t) const = 0;
};
