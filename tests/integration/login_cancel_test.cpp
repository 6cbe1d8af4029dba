// Cancelling a login from its own button or tray item, at each place it can
// wait on the network: the client is left offline and no session is left
// standing at the portal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portal/portal_connection.h"
#include "portal_client_fixture.h"
#include "support/client/client_dlg_access.h"
#include "support/http/scripted_http_server.h"

namespace {

using LoginCancelTest = ::testing::Test;

constexpr const char* CANCELLED = "Login cancelled.";

// The fixture's portal with the login's answer held back: the session
// exists at the portal from the moment its request is in.
CPortalSimOptions WithLoginDelay(int64_t nMs) {
  CPortalSimOptions options;
  options.m_nLoginDelayMs = nMs;
  return options;
}

// Alice's login answered with her session id alone: no notice to fetch,
// the answer decides at once.
CPortalSimOptions WithPlainLoginReply() {
  CPortalSimOptions options;
  CPortalSimAccount account;
  account.m_strUser = "alice";
  account.m_strPassword = "secret";
  account.m_nUid = CPortalClientFixture::UID;
  account.m_bPlain = true;
  options.m_accounts.push_back(account);
  return options;
}

void PressLogin(CPortalClientFixture& f, const std::string& strServer) {
  f.m_window.SetItemText(IDC_SERVER_IP, strServer);
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.SetItemText(IDC_PASSWORD, "secret");
  f.Post(WM_COMMAND, IDC_LOGIN);
  ASSERT_TRUE(f.Settle());
}

// The tray's Login item as the window thread holds it.
CTrayMenuItem TrayLoginItem(CPortalClientFixture& f) {
  CTrayMenuItem item{};
  f.OnWindowThread([&] { item = *f.Dlg().Record().m_menuTray.Find(IDC_LOGIN); });
  return item;
}

void ExpectCancelledAndOffline(CPortalClientFixture& f) {
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), CANCELLED);
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Login");
  EXPECT_TRUE(f.m_window.IsEnabled(IDC_LOGIN));
  EXPECT_EQ(TrayLoginItem(f).strText, "Login");
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  EXPECT_TRUE(f.m_window.MessageBoxes().empty()) << f.MessageTexts()[0];
  EXPECT_TRUE(f.m_window.Popups().empty());
  EXPECT_NE(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
}

// Where the login waits when the user cancels it: the probe page, the login
// post, or the day's notice after the portal has let it in. A silent server
// takes the request there and answers nothing until it stops.
TEST(LoginCancelTest, ACancelWhereverTheLoginWaitsLeavesNoSession) {
  enum class EStage { Discovery, Post, Notice };
  const struct {
    const char* pszName;
    EStage stage;
    const char* pszStatusWhileWaiting;
  } cases[] = {
      {"discovery", EStage::Discovery, "Looking for Authentication servers now,Please Waiting...."},
      {"post", EStage::Post, "Is login,Please Waiting..."},
      {"notice", EStage::Notice, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.pszName);
    const std::string strPortal = "127.0.91." + std::to_string(i + 1);
    CPortalSimOptions options;
    // The notice comes from the portal's web port, which the silent server
    // takes in its place.
    if (c.stage == EStage::Notice) options.m_nWebPort = 0;
    CPortalClientFixture f(strPortal, options);
    // The post goes to a silent portal of its own; the simulator beside it
    // is the portal that must see nothing.
    const std::string strSilentPortal = "127.0.91." + std::to_string(i + 11);
    const std::string strSilent = c.stage == EStage::Discovery
                                      ? CPortalClientFixture::ProbeAddressOf(strPortal)
                                  : c.stage == EStage::Post ? strSilentPortal
                                                            : strPortal;
    CScriptedHttpServer silent(strSilent,
                               c.stage == EStage::Post ? CPortalConnection::PORTAL_PORT : 80);
    ASSERT_TRUE(silent.Start());
    silent.Script(CScriptedResponse::Fault(CScriptedResponse::EFault::NEVER_ANSWER));

    PressLogin(f, c.stage == EStage::Discovery ? ""
                  : c.stage == EStage::Post    ? strSilentPortal
                                               : strPortal);
    ASSERT_TRUE(silent.WaitForRequests(1, DEFAULT_TEST_WAIT));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), c.pszStatusWhileWaiting);
    EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Cancel");
    EXPECT_TRUE(f.m_window.IsEnabled(IDC_LOGIN));
    const CTrayMenuItem trayItem = TrayLoginItem(f);
    EXPECT_EQ(trayItem.strText, "Cancel login");
    EXPECT_TRUE(trayItem.bEnabled);

    f.Post(WM_COMMAND, IDC_LOGIN);
    ASSERT_TRUE(f.Settle());
    // At once, whatever the portal still does.
    ExpectCancelledAndOffline(f);
    // A GET ends at once; the post waits for an answer that could name a
    // session, which the silent server's end settles.
    if (c.stage == EStage::Post) silent.Stop();
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
    ASSERT_TRUE(f.Settle());
    ExpectCancelledAndOffline(f);
    // Before the first offline transition the tray's Login item is grayed,
    // and it is again.
    EXPECT_FALSE(TrayLoginItem(f).bEnabled);

    const auto logins = f.RequestsOf(ESimRequestKind::LOGIN);
    const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
    if (c.stage == EStage::Notice) {
      // The portal had let the login in: its session is logged out.
      ASSERT_EQ(logins.size(), 1u);
      ASSERT_EQ(logouts.size(), 1u);
      EXPECT_EQ(logouts[0].Field("uid"), std::to_string(CPortalClientFixture::UID));
      EXPECT_EQ(logouts[0].m_strResult, "logout_ok");
    } else {
      EXPECT_TRUE(logins.empty());
      EXPECT_TRUE(logouts.empty());
    }
    EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
    // The notice was not seen: the next login of the day fetches it.
    EXPECT_TRUE(f.Dlg().Record().m_strLastDay.empty());
  }
}

// The portal holds its answer while the user cancels; the session that it
// created meanwhile is logged out as soon as the answer names it, and the
// client never goes online.
TEST(LoginCancelTest, ASessionThatTheAnswerBringsAfterTheCancelIsLoggedOut) {
  CPortalClientFixture f("127.0.92.1", WithLoginDelay(1500));
  PressLogin(f, "127.0.92.1");
  ASSERT_TRUE(f.m_sim.WaitForRequests(1, DEFAULT_TEST_WAIT));
  ASSERT_TRUE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  // An offline transition meanwhile (a kind-0 message, say) keeps the
  // login's item, and enables the tray's Login for after it.
  f.Post(WM_SESSION_STATE, 0);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(TrayLoginItem(f).strText, "Cancel login");
  EXPECT_TRUE(TrayLoginItem(f).bEnabled);
  f.Post(WM_COMMAND, IDC_LOGIN);
  ASSERT_TRUE(f.Settle());
  ExpectCancelledAndOffline(f);
  EXPECT_TRUE(TrayLoginItem(f).bEnabled);

  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
  ExpectCancelledAndOffline(f);
  const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].Field("uid"), std::to_string(CPortalClientFixture::UID));
  EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  for (const auto& entry : f.m_queue.DispatchLog())
    EXPECT_FALSE(entry.nMsg == WM_SESSION_STATE && entry.wParam == 1);
}

// Login pressed again while the cancelled login still waits for its answer:
// the new one follows the old one's logout, so the two never meet at the
// portal, and goes online.
TEST(LoginCancelTest, ALoginAfterACancelFollowsTheCancelledOnesLogout) {
  CPortalClientFixture f("127.0.92.2", WithLoginDelay(1000));
  PressLogin(f, "127.0.92.2");
  ASSERT_TRUE(f.m_sim.WaitForRequests(1, DEFAULT_TEST_WAIT));
  f.Post(WM_COMMAND, IDC_LOGIN);
  ASSERT_TRUE(f.Settle());
  PressLogin(f, "127.0.92.2");
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Cancel");
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Is login,Please Waiting...");

  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nUid > 0; }));
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
  std::vector<std::string> kinds;
  for (const auto& request : f.m_sim.Requests())
    if (request.m_eKind == ESimRequestKind::LOGIN || request.m_eKind == ESimRequestKind::LOGOUT)
      kinds.push_back(SimRequestKindName(request.m_eKind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"login", "logout", "login"}));
  EXPECT_TRUE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Login");
  EXPECT_FALSE(f.m_window.IsEnabled(IDC_LOGIN));
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
}

// The cancel pressed right behind Login races the login's own end: either
// the login concluded first and the client is online with its session, or
// the cancel won and neither the client nor the portal holds one.
TEST(LoginCancelTest, ACancelRacingTheLoginsEndLeavesOneConsistentState) {
  const CPortalSimOptions options = WithPlainLoginReply();
  CPortalClientFixture f("127.0.92.3", options);
  for (int nRound = 0; nRound < 20; ++nRound) {
    SCOPED_TRACE(nRound);
    f.m_window.SetItemText(IDC_SERVER_IP, "127.0.92.3");
    f.m_window.SetItemText(IDC_USERNAME, "alice");
    f.m_window.SetItemText(IDC_PASSWORD, "secret");
    const size_t nRequests = f.m_sim.Requests().size();
    f.Post(WM_COMMAND, IDC_LOGIN);
    // The cancel goes as the portal has the request and answers it.
    ASSERT_TRUE(f.m_sim.WaitForRequests(nRequests + 1, DEFAULT_TEST_WAIT));
    f.Post(WM_COMMAND, IDC_LOGIN);
    ASSERT_TRUE(f.Settle());
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
    ASSERT_TRUE(f.Settle());
    const bool bOnline = f.Dlg().Record().m_nUid > 0;
    EXPECT_EQ(f.m_sim.IsSessionLive(CPortalClientFixture::UID), bOnline);
    EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Login");
    EXPECT_EQ(f.m_window.IsEnabled(IDC_LOGIN), !bOnline);
    EXPECT_EQ(f.m_window.TrayIcon().strTip == "Quorvel Client,Connected.", bOnline);
    if (!bOnline) {
      EXPECT_EQ(f.m_window.ItemText(IDC_TIME), CANCELLED);
    }
    // Back to the start of the next round: offline, no session anywhere.
    if (bOnline) {
      f.m_sim.ForgetSessions();
      f.Post(WM_SESSION_STATE, 0);
      ASSERT_TRUE(f.Settle());
    }
  }
}

// Login is grayed while online; the command that comes all the same (from
// another program, or a cancel that arrives after the login has concluded)
// starts no second login over the session that stands.
TEST(LoginCancelTest, ALoginCommandWhileOnlineStartsNothing) {
  const CPortalSimOptions options = WithPlainLoginReply();
  CPortalClientFixture f("127.0.92.4", options);
  PressLogin(f, "127.0.92.4");
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
  ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  const size_t nRequests = f.m_sim.Requests().size();
  f.Post(WM_COMMAND, IDC_LOGIN);
  ASSERT_TRUE(f.Settle());
  EXPECT_FALSE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_EQ(f.m_sim.Requests().size(), nRequests);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Login");
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
}

}  // namespace
