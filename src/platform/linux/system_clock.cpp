#include "platform/linux/system_clock.h"

#include <ctime>

int64_t CSystemClock::Now() const { return static_cast<int64_t>(time(nullptr)); }

CLocalDate CSystemClock::LocalDate(int64_t t) const {
  const auto tValue = static_cast<time_t>(t);
  struct tm local {};
  // localtime_r fails only when the year does not fit an int; the epoch's
  // date then stands in rather than garbage.
  if (localtime_r(&tValue, &local) == nullptr) return {1970, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}
