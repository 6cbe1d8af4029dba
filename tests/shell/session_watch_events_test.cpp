/*
 * Runs a client against a portal simulator and fires the two findings of a test session watch,
 * lost connectivity and a resume from sleep. Either must end the session with its own reason in
 * the window, the offline tip in the tray and one logout at the portal. Fired again while offline,
 * they must change nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integration/portal_client_fixture.h"
#include "support/platform/test_network_info.h"

namespace {

using SessionWatchEventsTest = ::testing::Test;

// What the session watch finds reaches the window as a loss with its
// reason; offline, a finding takes nothing.
TEST(SessionWatchEventsTest, AFindingTakesTheSessionWithItsReason) {
  const struct {
    const char* pszCase;
    void (CTestSessionWatch::*fnFire)();
    const char* pszReason;
  } rows[] = {
      {"connectivity", &CTestSessionWatch::FireConnectivityLost,
       "Connection lost: the portal asks for a login again."},
      {"resume", &CTestSessionWatch::FireResumed, "Connection lost: the computer was asleep."},
  };
  int nHost = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszCase);
    CPortalClientFixture f("127.0.138." + std::to_string(nHost++));
    const std::vector<unsigned char> mac = {0x02, 0, 0, 0, 0, 0x38};
    f.m_network = CTestNetworkInfo::WithPermanentAddress(&mac);
    // The watch is expected to run once these two steps are done, so they come before the login.
    f.OnWindowThread([&] {
      f.Dlg().OnInitDialog();
      f.Dlg().AfterFirstPaint();
    });
    ASSERT_TRUE(f.m_sessionWatch.IsStarted());
    f.Login(f.m_strPortal);
    ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);

    (f.m_sessionWatch.*row.fnFire)();
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), row.pszReason);
    EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");
    f.AwaitLogout();
    ASSERT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);

    // Cleared so that a reason written again would show; the logout count must stay at one as
    // well.
    f.m_window.SetItemText(IDC_TIME, "");
    f.m_sessionWatch.FireConnectivityLost();
    f.m_sessionWatch.FireResumed();
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "");
    f.AwaitLogout();
    EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);
  }
}

}  // namespace
