/*
 * Checks how the account figures become the texts and warnings that the user sees. The formatting
 * functions are tested one by one at their limits; AccountStatusThreadProc is then run directly
 * with a fixed clock and a view that records its calls. One list of strings holds both texts and
 * warnings, so the comparison covers their order as well as their wording. The last test switches
 * the locale of the whole process and has to put it back.
 */
#include "portal/account_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/platform/test_clock.h"

namespace {

using AccountStatusTest = ::testing::Test;

// 2026-12-22 12:00:00 UTC; the test clock's local zone is UTC.
constexpr int64_t TEST_NOW = 1797940800;

// Every call of the display, in order, as "what:text".
class CRecordingAccountView : public IAccountView {
 public:
  void ShowTraffic(const std::string& strText) override { m_calls.push_back("traffic:" + strText); }
  void ShowCheckout(const std::string& strText) override {
    m_calls.push_back("checkout:" + strText);
  }
  void ShowTime(const std::string& strText) override { m_calls.push_back("time:" + strText); }
  void Warn(const std::string& strText) override { m_calls.push_back("warn:" + strText); }

  std::vector<std::string> m_calls;
};

TEST(AccountStatusTest, TrafficTexts) {
  // A unit is left only above its limit: 1000 is still "1000B" and 1001 becomes "1.001000K", with
  // the same step at 1000000. Zero and negative amounts mean no limit.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {500, "500B"},          {1000, "1000B"},
      {1001, "1.001000K"},    {1000000, "1000.000000K"},
      {1000001, "1.000001M"}, {10000000, "10.000000M"},
      {0, "No Limit"},        {-5, "No Limit"},
  };
  for (const auto& [nFlux, strText] : cases) EXPECT_EQ(FluxText(nFlux), strText) << nFlux;
}

TEST(AccountStatusTest, TimeTexts) {
  // 3725 = 1 * 3600 + 2 * 60 + 5. Hours are not folded into days, so the largest 32-bit value
  // gives 1193046 hours, with 1695 seconds left for 28 minutes and 15 seconds.
  EXPECT_EQ(RemainTimeText(3725), "1小时2分5秒");
  EXPECT_EQ(RemainTimeText(3599), "0小时59分59秒");
  EXPECT_EQ(RemainTimeText(0), "No limit");
  EXPECT_EQ(RemainTimeText(4294967295u), "1193046小时28分15秒");
}

TEST(AccountStatusTest, DaysToCheckout) {
  const int64_t tNow = TEST_NOW;
  // Days are whole and rounded down: 86399 seconds, one short of a day, give 0.
  const std::vector<std::pair<int64_t, uint32_t>> cases = {
      {86400, 1}, {345600, 4}, {86399, 0}, {259200, 3}, {0, 0},
  };
  for (const auto& [nAhead, nDays] : cases)
    EXPECT_EQ(DaysToCheckout(static_cast<uint32_t>(tNow + nAhead), tNow), nDays) << nAhead;
  // A checkout already past wraps to a huge number of days.
  EXPECT_GT(DaysToCheckout(static_cast<uint32_t>(tNow - 1), tNow), 3u);
}

struct CDisplayCase {
  int64_t nFlux;
  uint32_t nSecondsAhead;  // 0 = no checkout date
  uint32_t nRemainSeconds;
  std::vector<std::string> calls;
};

// Each warning comes right after its own text, in the order traffic,
// checkout, time.
TEST(AccountStatusTest, TextsAndWarningsInTheirOrder) {
  // The cases sit on both sides of each limit: 9999999 warns and 10000000 does not, 3 days warn
  // and 4 do not, 3599 seconds warn and 3600 do not. Zero stands for no limit or no date and
  // brings no warning.
  const CDisplayCase cases[] = {
      {9999999,
       86400,
       3599,
       {"traffic:9.999999M", "warn:Traffic can be less than 10M,Please Recharge.",
        "checkout:2026-12-23", "warn:Your account will expire in 1 days,Please Recharge.",
        "time:0小时59分59秒", "warn:Time can be less than one hour,Please Recharge."}},
      {10000000, 345600, 3600, {"traffic:10.000000M", "checkout:2026-12-26", "time:1小时0分0秒"}},
      {0, 0, 0, {"traffic:No Limit", "checkout:Unknow", "time:No limit"}},
      {1,
       259200,
       0,
       {"traffic:1B", "warn:Traffic can be less than 10M,Please Recharge.", "checkout:2026-12-25",
        "warn:Your account will expire in 3 days,Please Recharge.", "time:No limit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nFlux);
    CTestClock clock(TEST_NOW);
    CRecordingAccountView view;
    CAccountFigures figures;
    figures.nRemainFlux = c.nFlux;
    // Zero must stay zero here; added to TEST_NOW it would turn into a real date, today's.
    figures.tCheckout = c.nSecondsAhead ? static_cast<uint32_t>(TEST_NOW + c.nSecondsAhead) : 0;
    figures.nRemainSeconds = c.nRemainSeconds;
    AccountStatusThreadProc(figures, view, clock);
    EXPECT_EQ(view.m_calls, c.calls);
  }
}

TEST(AccountStatusTest, CheckoutDateIsTheLocalDate) {
  const CTestClock clock(TEST_NOW);
  EXPECT_EQ(CheckoutText(0, clock), "Unknow");
  EXPECT_EQ(CheckoutText(static_cast<uint32_t>(TEST_NOW), clock), "2026-12-22");
  EXPECT_EQ(CheckoutText(86400 * 31, clock), "1970-02-01");
}

// A desktop with a decimal comma (the locale that Qt takes from the
// environment): the figures still read as in the C locale.
TEST(AccountStatusTest, TrafficTextsKeepTheDecimalPointUnderAGermanLocale) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorvel-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string strBuild =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' 2>/dev/null";
  if (std::system(strBuild.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (package locales missing)";
  }
  // LOCPATH has to be set before setlocale, which looks there for the locale just built.
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char szProbe[16];
  // Proves that printf really writes a comma now; otherwise the checks below would pass without
  // testing anything.
  std::snprintf(szProbe, sizeof szProbe, "%.1f", 1.5);
  EXPECT_STREQ(szProbe, "1,5");  // the locale is in force

  EXPECT_EQ(FluxText(1001), "1.001000K");
  // Beyond 32 bits, and M stays the largest unit: 52428800000 / 1000000 = 52428.8, without a
  // thousands separator.
  EXPECT_EQ(FluxText(52428800000), "52428.800000M");

  // The locale belongs to the process, so tests that run later here would otherwise inherit the
  // comma.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

}  // namespace
