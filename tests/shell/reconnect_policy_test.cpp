#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "integration/portal_client_fixture.h"
#include "shell/reconnect_policy.h"
#include "shell/show_message.h"
#include "support/http/scripted_http_server.h"

namespace {

using ReconnectPolicyTest = ::testing::Test;

constexpr const char* OFFLINE_TIP = "Quorvel Client,Not connected.";
constexpr const char* LOSS_TEXT = "Connection lost: the portal asks for a login again.";

// The wait before the try after nFailures failed ones, before its jitter cut.
unsigned FullDelay(int nFailures) {
  unsigned nDelayMs = RECONNECT_FIRST_DELAY_MS;
  for (int i = 0; i < nFailures; ++i) nDelayMs = std::min(nDelayMs * 2, RECONNECT_MAX_DELAY_MS);
  return nDelayMs;
}

// A client online at a portal simulator, with a default route, and the
// automatic login turned on or off in its settings.
class CReconnectFixture : public CPortalClientFixture {
 public:
  explicit CReconnectFixture(const std::string& strPortal, bool bOn = true)
      : CPortalClientFixture(strPortal) {
    m_settings.Preset("reconnect", bOn ? "1" : "0");
    m_network.m_routes = {{0, 0, 1, 0}};
  }

  void LogInOnline() {
    Login(m_strPortal);
    ASSERT_EQ(Dlg().Record().m_nUid, UID);
  }

  // The portal restarts, and the system's connectivity check notices.
  void LoseSession() {
    m_sim.ForgetSessions();
    Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Connectivity));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Dlg().Record().m_nUid, -1);
    // The loss's own logout, which a try waits for.
    AwaitLogout();
  }

  std::optional<unsigned> PendingDelay() const {
    const auto timers = m_queue.RunningTimers();
    const auto it = timers.find(TIMER_RECONNECT);
    if (it == timers.end()) return std::nullopt;
    return it->second;
  }

  // Lets the pending try fall due and waits until its login has ended.
  void RunTry() {
    const std::optional<unsigned> delay = PendingDelay();
    ASSERT_TRUE(delay);
    ASSERT_TRUE(m_queue.AdvanceTime(*delay));
    ASSERT_TRUE(m_window.WaitUntil([this] { return !CClientDlgAccess::LoginRunning(Dlg()); }));
    ASSERT_TRUE(Settle());
  }

  size_t LoginCount() const { return RequestsOf(ESimRequestKind::LOGIN).size(); }

  // The tip while a try waits: the time it falls due, in local time.
  std::string TipFor(unsigned nDelayMs) const {
    const CLocalDate when = m_clock.LocalDate(m_clock.Now() + (nDelayMs + 999) / 1000);
    char szWhen[16] = {};
    std::snprintf(szWhen, sizeof szWhen, "%02d:%02d:%02d", when.nHour, when.nMinute, when.nSecond);
    return std::string(OFFLINE_TIP) + " Next login " + szWhen;
  }
};

TEST(ReconnectPolicyTest, ALostSessionIsLoggedInAgainOnceItsDelayHasPassed) {
  CReconnectFixture f("127.0.137.1");
  f.LogInOnline();
  f.LoseSession();
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), LOSS_TEXT);
  const std::optional<unsigned> delay = f.PendingDelay();
  ASSERT_TRUE(delay);
  EXPECT_GE(*delay, FullDelay(0) - FullDelay(0) / 100 * RECONNECT_JITTER_PERCENT);
  EXPECT_LE(*delay, FullDelay(0));
  EXPECT_EQ(f.m_window.TrayIcon().strTip, f.TipFor(*delay));

  ASSERT_TRUE(f.m_queue.AdvanceTime(*delay - 1));
  EXPECT_EQ(f.LoginCount(), 1u);
  f.RunTry();
  ASSERT_EQ(f.LoginCount(), 2u);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  EXPECT_TRUE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  EXPECT_FALSE(f.PendingDelay());
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
}

TEST(ReconnectPolicyTest, FailedTriesWaitLongerUpToTheCapAndTheLastOneStops) {
  CReconnectFixture f("127.0.137.2");
  f.LogInOnline();
  f.m_sim.SetForcedLoginReply("ip_exist_error");
  f.LoseSession();
  for (int nFailures = 0; nFailures < RECONNECT_MAX_FAILURES; ++nFailures) {
    SCOPED_TRACE(nFailures);
    const std::optional<unsigned> delay = f.PendingDelay();
    ASSERT_TRUE(delay);
    const unsigned nFull = FullDelay(nFailures);
    EXPECT_GE(*delay, nFull - nFull / 100 * RECONNECT_JITTER_PERCENT);
    EXPECT_LE(*delay, nFull);
    f.RunTry();
    EXPECT_EQ(f.LoginCount(), 2u + nFailures);
  }
  EXPECT_EQ(FullDelay(RECONNECT_MAX_FAILURES - 1), RECONNECT_MAX_DELAY_MS);
  EXPECT_FALSE(f.PendingDelay());
  EXPECT_EQ(
      f.m_window.ItemText(IDC_TIME),
      "Automatic login stopped after " + std::to_string(RECONNECT_MAX_FAILURES) + " failed tries.");
  EXPECT_EQ(f.m_window.TrayIcon().strTip, OFFLINE_TIP);
  ASSERT_TRUE(f.m_queue.AdvanceTime(2 * RECONNECT_MAX_DELAY_MS));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.LoginCount(), 1u + RECONNECT_MAX_FAILURES);
}

TEST(ReconnectPolicyTest, WithoutADefaultRouteTheTryWaitsAndCountsNoFailure) {
  CReconnectFixture f("127.0.137.3");
  f.LogInOnline();
  f.m_sim.SetForcedLoginReply("ip_exist_error");
  f.LoseSession();
  f.m_network.m_routes.clear();
  for (int i = 0; i < 3; ++i) {
    f.RunTry();
    EXPECT_EQ(f.LoginCount(), 1u);
    EXPECT_EQ(f.PendingDelay(), RECONNECT_RECHECK_MS);
  }
  f.m_network.m_routes = {{0, 0, 1, 0}};
  f.RunTry();
  EXPECT_EQ(f.LoginCount(), 2u);
  // One failure so far: the next wait is the second one's.
  const std::optional<unsigned> delay = f.PendingDelay();
  ASSERT_TRUE(delay);
  EXPECT_GT(*delay, FullDelay(0));
  EXPECT_LE(*delay, FullDelay(1));
}

TEST(ReconnectPolicyTest, TheUsersLoginCancelsAPendingTry) {
  CReconnectFixture f("127.0.137.4");
  f.LogInOnline();
  f.LoseSession();
  ASSERT_TRUE(f.PendingDelay());
  f.Login(f.m_strPortal);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  EXPECT_FALSE(f.PendingDelay());
  ASSERT_TRUE(f.m_queue.AdvanceTime(2 * RECONNECT_MAX_DELAY_MS));
  EXPECT_EQ(f.LoginCount(), 2u);
}

// A client online at a scripted portal on strAddress, with the automatic
// login on; the portal answers the login, then as scripted.
void LogInAtScriptedPortal(CClientFixture& f, CScriptedHttpServer& portal,
                           const std::string& strAddress) {
  f.m_network.m_routes = {{0, 0, 1, 0}};
  f.m_settings.Preset("reconnect", "1");
  ASSERT_TRUE(portal.Start());
  portal.Script(CScriptedResponse::Body(200, "12345,0,0,0,0"));
  // Today's notice counts as seen, so the login asks the portal nothing else.
  f.SetUpRecord().m_strLastDay = std::to_string(f.m_clock.LocalDate(f.m_clock.Now()).nDay);
  f.m_window.SetItemText(IDC_SERVER_IP, strAddress);
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.SetItemText(IDC_PASSWORD, "secret");
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nUid == 12345; }));
  // The login thread ends a moment after the session is entered; a try
  // meanwhile would find it under way.
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
}

// A try whose login is under way: the user's Login starts no second one,
// and it cancels what the try would have led to.
TEST(ReconnectPolicyTest, ATryUnderWayIsTheOnlyLogin) {
  CClientFixture f;
  CScriptedHttpServer portal("127.0.137.5", 3333);
  LogInAtScriptedPortal(f, portal, "127.0.137.5");
  portal.Script(CScriptedResponse::Body(200, "logout_ok"));
  portal.Script(CScriptedResponse::Fault(CScriptedResponse::EFault::NEVER_ANSWER));

  f.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Resume));
  ASSERT_TRUE(f.Settle());
  // The loss's own logout first, so the script's order holds.
  ASSERT_TRUE(portal.WaitForRequests(2, DEFAULT_TEST_WAIT));
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LogoutRunning(f.Dlg()); }));
  const auto timers = f.m_queue.RunningTimers();
  ASSERT_EQ(timers.count(TIMER_RECONNECT), 1u);
  ASSERT_TRUE(f.m_queue.AdvanceTime(timers.at(TIMER_RECONNECT)));
  ASSERT_TRUE(portal.WaitForRequests(3, DEFAULT_TEST_WAIT));
  EXPECT_TRUE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_RECONNECT));

  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  ASSERT_TRUE(f.Settle());
  portal.Stop();
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(portal.Requests().size(), 3u);
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_RECONNECT));
  ASSERT_TRUE(f.m_queue.AdvanceTime(2 * RECONNECT_MAX_DELAY_MS));
  EXPECT_EQ(portal.Requests().size(), 3u);
}

// The old session's logout still on its way would end the new session: the
// try waits for it, and the wait counts as no failure.
TEST(ReconnectPolicyTest, ATryWaitsForTheLostSessionsLogout) {
  CClientFixture f;
  CScriptedHttpServer portal("127.0.137.6", 3333);
  LogInAtScriptedPortal(f, portal, "127.0.137.6");
  portal.Script(CScriptedResponse::Fault(CScriptedResponse::EFault::NEVER_ANSWER));

  f.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Connectivity));
  ASSERT_TRUE(f.Settle());
  ASSERT_TRUE(portal.WaitForRequests(2, DEFAULT_TEST_WAIT));
  for (int i = 0; i < 3; ++i) {
    const auto timers = f.m_queue.RunningTimers();
    ASSERT_EQ(timers.count(TIMER_RECONNECT), 1u);
    ASSERT_TRUE(f.m_queue.AdvanceTime(timers.at(TIMER_RECONNECT)));
    EXPECT_FALSE(CClientDlgAccess::LoginRunning(f.Dlg()));
    EXPECT_EQ(f.m_queue.RunningTimers().at(TIMER_RECONNECT), RECONNECT_RECHECK_MS);
  }
  EXPECT_EQ(portal.Requests().size(), 2u);
}

void SendServerMessage(CReconnectFixture& f, int nKind) {
  f.m_queue.Send(WM_SHOW_MESSAGE, static_cast<uintptr_t>(nKind),
                 reinterpret_cast<intptr_t>("Your are offline."));
  ASSERT_TRUE(f.Settle());
}

// Sessions that ended for a reason of their own are not taken back.
TEST(ReconnectPolicyTest, NoTryAfterTheUsersLogoutTheMessageOrTheVerdictOrWhenOff) {
  const struct {
    const char* pszCase;
    bool bOn;
    std::function<void(CReconnectFixture&)> fnEnd;
  } rows[] = {
      {"turned off", false, [](CReconnectFixture& f) { f.LoseSession(); }},
      {"kind 0", true, [](CReconnectFixture& f) { SendServerMessage(f, 0); }},
      {"kind 0 while a try waits", true,
       [](CReconnectFixture& f) {
         f.LoseSession();
         ASSERT_TRUE(f.PendingDelay());
         SendServerMessage(f, 0);
       }},
      {"sharing verdict", true,
       [](CReconnectFixture& f) {
         f.SetUpRecord().m_nShareState = 5;
         ASSERT_TRUE(f.m_queue.AdvanceTime(ENFORCE_PERIOD_MS));
         f.AwaitLogout();
       }},
      {"the user's logout", true,
       [](CReconnectFixture& f) {
         f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
         f.Post(WM_COMMAND, IDC_LOGOUT);
         ASSERT_TRUE(f.Settle());
         f.AwaitLogout();
       }},
  };
  int nHost = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszCase);
    CReconnectFixture f("127.0.137." + std::to_string(nHost++), row.bOn);
    f.LogInOnline();
    row.fnEnd(f);
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
    EXPECT_FALSE(f.PendingDelay());
    EXPECT_EQ(f.m_window.TrayIcon().strTip, OFFLINE_TIP);
    // A loss reported afterwards finds no session to take back.
    f.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Resume));
    ASSERT_TRUE(f.m_queue.AdvanceTime(2 * RECONNECT_MAX_DELAY_MS));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.LoginCount(), 1u);
  }
}

// The tray's check item turns the setting over, and shows it as it stands,
// also when another start changed it.
TEST(ReconnectPolicyTest, TheTrayItemFollowsTheSetting) {
  CClientFixture f;
  const auto checked = [&] {
    f.m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_RBUTTONDOWN);
    EXPECT_TRUE(f.Settle());
    const std::vector<CTrayMenu> menus = f.m_window.TrackedMenus();
    const CTrayMenuItem* pItem = menus.back().Find(ID_TRAY_RECONNECT);
    EXPECT_TRUE(pItem && pItem->bCheckable && pItem->bEnabled);
    return pItem && pItem->bChecked;
  };
  EXPECT_FALSE(checked());
  f.Post(WM_COMMAND, ID_TRAY_RECONNECT);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_settings.Value("reconnect"), "1");
  EXPECT_TRUE(checked());
  f.Post(WM_COMMAND, ID_TRAY_RECONNECT);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_settings.Value("reconnect"), "0");
  EXPECT_FALSE(checked());
  f.m_settings.Preset("reconnect", "1");
  EXPECT_TRUE(checked());
}

}  // namespace
