#include "portal/account_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/resource_ids.h"
#include "support/client/client_fixture.h"

namespace {

using AccountStatusTest = ::testing::Test;

TEST(AccountStatusTest, TrafficTexts) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {500, "500B"},          {1000, "1000B"},
      {1001, "1.001000K"},    {1000000, "1000.000000K"},
      {1000001, "1.000001M"}, {10000000, "10.000000M"},
      {0, "No Limit"},        {-5, "No Limit"},
  };
  for (const auto& [nFlux, strText] : cases) EXPECT_EQ(FluxText(nFlux), strText) << nFlux;
}

TEST(AccountStatusTest, TimeTexts) {
  EXPECT_EQ(RemainTimeText(3725), "1小时2分5秒");
  EXPECT_EQ(RemainTimeText(3599), "0小时59分59秒");
  EXPECT_EQ(RemainTimeText(0), "No limit");
  EXPECT_EQ(RemainTimeText(4294967295u), "1193046小时28分15秒");
}

TEST(AccountStatusTest, DaysToCheckout) {
  const int64_t tNow = kTestNow;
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
  std::vector<std::string> warnings;
};

TEST(AccountStatusTest, TextsAndWarningsInTheirOrder) {
  const CDisplayCase cases[] = {
      {9999999,
       86400,
       3599,
       {"Traffic can be less than 10M,Please Recharge.",
        "Your account will expire in 1 days,Please Recharge.",
        "Time can be less than one hour,Please Recharge."}},
      {10000000, 345600, 3600, {}},
      {0, 0, 0, {}},
      {1,
       259200,
       0,
       {"Traffic can be less than 10M,Please Recharge.",
        "Your account will expire in 3 days,Please Recharge."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nFlux);
    CClientFixture f;
    f.Dlg().m_nRemainFlux = c.nFlux;
    f.Dlg().m_tCheckout = c.nSecondsAhead ? static_cast<uint32_t>(kTestNow + c.nSecondsAhead) : 0;
    f.Dlg().m_nRemainSeconds = c.nRemainSeconds;
    AccountStatusThreadProc(&f.Dlg());

    std::vector<std::string> shown;
    for (const auto& popup : f.m_window.Popups()) shown.push_back(popup.strText);
    EXPECT_EQ(shown, c.warnings);
    EXPECT_EQ(f.m_window.ItemText(IDC_TRAFFIC), FluxText(c.nFlux));
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), RemainTimeText(c.nRemainSeconds));
  }
}

TEST(AccountStatusTest, CheckoutDateIsTheLocalDate) {
  CClientFixture f;
  EXPECT_EQ(CheckoutText(0, f.m_clock), "Unknow");
  EXPECT_EQ(CheckoutText(static_cast<uint32_t>(kTestNow), f.m_clock), "2026-12-22");
  EXPECT_EQ(CheckoutText(86400 * 31, f.m_clock), "1970-02-01");
}

}  // namespace
