#include "platform/linux/system_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the previous value back.
class SystemClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* pTz = std::getenv("TZ")) m_strSavedTz = pTz;
  }
  void TearDown() override {
    if (m_strSavedTz)
      setenv("TZ", m_strSavedTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void UseTimeZone(const char* pTz) {
    setenv("TZ", pTz, 1);
    tzset();
  }

 private:
  std::optional<std::string> m_strSavedTz;
};

TEST_F(SystemClockTest, NowIsTheSystemTime) {
  const CSystemClock clock;
  const int64_t tBefore = time(nullptr);
  const int64_t tNow = clock.Now();
  const int64_t tAfter = time(nullptr);
  EXPECT_LE(tBefore, tNow);
  EXPECT_LE(tNow, tAfter);
}

TEST_F(SystemClockTest, LocalDateFollowsTheTimeZone) {
  const CSystemClock clock;
  const struct {
    const char* pTz;
    int64_t t;
    CLocalDate date;
  } cases[] = {
      {"UTC0", 0, {1970, 1, 1}},
      {"UTC0", 951782400, {2000, 2, 29}},  // 2000-02-29 00:00 UTC
      {"UTC0", 951782399, {2000, 2, 28}},
      {"CST-8", 16 * 3600, {1970, 1, 2}},  // UTC+8: midnight of the next day
      {"CST-8", 16 * 3600 - 1, {1970, 1, 1}},
      {"EST5", 4 * 3600, {1969, 12, 31}},  // UTC-5
      {"UTC0", 4102444800, {2100, 1, 1}},  // past 2038
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pTz) + " " + std::to_string(c.t));
    UseTimeZone(c.pTz);
    const CLocalDate date = clock.LocalDate(c.t);
    EXPECT_EQ(date.nYear, c.date.nYear);
    EXPECT_EQ(date.nMonth, c.date.nMonth);
    EXPECT_EQ(date.nDay, c.date.nDay);
  }
}

TEST_F(SystemClockTest, LocalTimeOfDayFollowsTheTimeZone) {
  const CSystemClock clock;
  const struct {
    const char* pTz;
    int64_t t;
    int nHour, nMinute, nSecond;
  } cases[] = {
      {"UTC0", 951782399, 23, 59, 59},
      {"CST-8", 16 * 3600 - 1, 23, 59, 59},
      {"EST5", 4 * 3600 + 62, 23, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pTz) + " " + std::to_string(c.t));
    UseTimeZone(c.pTz);
    const CLocalDate date = clock.LocalDate(c.t);
    EXPECT_EQ(date.nHour, c.nHour);
    EXPECT_EQ(date.nMinute, c.nMinute);
    EXPECT_EQ(date.nSecond, c.nSecond);
  }
}

}  // namespace
