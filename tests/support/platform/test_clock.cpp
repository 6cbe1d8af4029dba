/*
 * Splits a Unix time into UTC date and time fields with the chrono calendar types.
 */
#include "support/platform/test_clock.h"

#include <chrono>

CLocalDate CTestClock::LocalDate(int64_t t) const {
  using namespace std::chrono;
  const sys_seconds time{seconds{t}};
  // floor rounds towards the past, so -1 gives 1969-12-31 23:59:59 and not a negative time.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}
