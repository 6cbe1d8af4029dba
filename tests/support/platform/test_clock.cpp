#include "support/platform/test_clock.h"

#include <chrono>

CLocalDate CTestClock::LocalDate(int64_t t) const {
  using namespace std::chrono;
  const year_month_day date{floor<days>(sys_seconds{seconds{t}})};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}
