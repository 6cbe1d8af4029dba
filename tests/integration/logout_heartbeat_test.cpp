/*
 * Covers the life of a session after the login: the heartbeats that keep it alive and the ways it
 * ends, by the logout button, by a lost network or by closing the window. A test first logs in
 * against the portal simulator or plants a uid in the record, then triggers the event through a
 * window message, simulated time or the destruction of the window. The outcome is read from the
 * requests the portal received and from the record's uid, which is -1 once offline. A logout that
 * fails leaves the uid in place, so the session stays usable and a second attempt is possible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "portal_client_fixture.h"
#include "support/client/client_dlg_access.h"
#include "support/http/scripted_http_server.h"

namespace {

using LogoutHeartbeatTest = ::testing::Test;

// How long a test waits for something that must not arrive.
constexpr std::chrono::milliseconds QUIET_WAIT{300};

// A failed ASSERT in a helper leaves only the helper; the calling test goes on, with the failure
// recorded.
void LogInOnline(CPortalClientFixture& f) {
  f.Login(f.m_strPortal);
  ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

// The answer has to be queued before the command is posted, because the question opens while the
// command is handled. The logout itself is awaited separately, after the window has settled.
void PressLogout(CPortalClientFixture& f, MessageBoxAnswer answer) {
  f.m_window.QueueAnswer(answer);
  f.Post(WM_COMMAND, IDC_LOGOUT);
  ASSERT_TRUE(f.Settle());
  f.AwaitLogout();
}

TEST(LogoutHeartbeatTest, LogoutAsksFirstAndGoesOfflineOnLogoutOk) {
  CPortalClientFixture f("127.0.61.1");
  LogInOnline(f);

  // Answering No must stop before any request; the same session is then used for the Yes below.
  PressLogout(f, MessageBoxAnswer::No);
  EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGOUT).empty());
  const CMessageBoxRecord question = f.m_window.MessageBoxes().at(0);
  EXPECT_EQ(question.strText, "Are you want offline and Logout?");
  EXPECT_EQ(question.strCaption, "Notes");
  EXPECT_EQ(question.buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(question.icon, MessageBoxIcon::Question);

  PressLogout(f, MessageBoxAnswer::Yes);
  const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].m_strPath, "/cgi-bin/do_logout");
  EXPECT_EQ(logouts[0].m_strBody, "uid=12345");
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");
  // Both boxes are the two questions: a successful logout reports nothing of its own.
  EXPECT_EQ(f.m_window.MessageBoxes().size(), 2u);
}

// A session that the network took goes offline with its reason shown, and
// the portal is told in case it still holds it; offline, nothing happens.
TEST(LogoutHeartbeatTest, ALostSessionGoesOfflineAndIsLoggedOut) {
  CPortalClientFixture f("127.0.69.1");
  LogInOnline(f);
  f.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Link));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Connection lost: the network went away.");
  // The window goes offline before the logout request reaches the portal, so the request has to be
  // waited for.
  ASSERT_TRUE(
      f.m_window.WaitUntil([&] { return f.RequestsOf(ESimRequestKind::LOGOUT).size() == 1; }));
  EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT)[0].m_strBody, "uid=12345");

  // A different reason is used on purpose: if the offline client still handled the message, the
  // status line would change its text.
  f.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Resume));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Connection lost: the network went away.");
  // An absent request cannot be awaited, so the test gives a wrong one time to arrive before it
  // counts.
  std::this_thread::sleep_for(QUIET_WAIT);
  EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);
}

TEST(LogoutHeartbeatTest, AnyOtherAnswerIsAFailedLogout) {
  // The comparison with "logout_ok" is exact: a capital letter, a trailing space or a lone space
  // each count as failure.
  for (const char* pszReply : {"Logout_ok", "logout_ok ", " "}) {
    SCOPED_TRACE(pszReply);
    CPortalClientFixture f("127.0.62.1");
    LogInOnline(f);
    f.m_sim.SetForcedLogoutReply(pszReply);
    PressLogout(f, MessageBoxAnswer::Yes);
    const auto boxes = f.m_window.MessageBoxes();
    // The first box is the question and the second the error, hence two boxes and index 1 below.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].strText, "Operation failed");
    EXPECT_EQ(boxes[1].strCaption, "Login Failed");
    EXPECT_EQ(boxes[1].icon, MessageBoxIcon::Error);
    EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  }
}

TEST(LogoutHeartbeatTest, AnEmptyAnswerOrAFailedPostIsAFailedLogout) {
  CPortalClientFixture f("127.0.63.1");
  LogInOnline(f);
  // A portal that answers with an empty body.
  CScriptedHttpServer emptyPortal("127.0.63.2", 3333);
  ASSERT_TRUE(emptyPortal.Start());
  emptyPortal.Script(CScriptedResponse::Body(200, ""));
  // The server is exchanged in the record after the login, which sends the logout to the scripted
  // portal while the session remains the simulator's.
  f.SetUpRecord().m_strServerIp.Set("127.0.63.2");
  PressLogout(f, MessageBoxAnswer::Yes);
  ASSERT_EQ(emptyPortal.Requests().size(), 1u);
  EXPECT_EQ(emptyPortal.Requests()[0].m_strBody, "uid=12345");
  emptyPortal.Stop();
  // Nothing listens any more: the post itself fails.
  PressLogout(f, MessageBoxAnswer::Yes);
  const auto texts = f.MessageTexts();
  // Counting by text leaves out the two questions, so 2 means one error for the empty body and one
  // for the failed post.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Operation failed"), 2);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

// Differs from a refused connection, which shows "Operation failed": with an address that cannot
// be used at all no error box follows, yet the session is kept all the same.
TEST(LogoutHeartbeatTest, AnAddressThatCannotBeConnectedToSaysNothing) {
  CPortalClientFixture f("127.0.63.3");
  LogInOnline(f);
  f.SetUpRecord().m_strServerIp.Set("bad host/");
  PressLogout(f, MessageBoxAnswer::Yes);
  EXPECT_EQ(f.m_window.MessageBoxes().size(), 1u);  // the question alone
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

TEST(LogoutHeartbeatTest, ClosingOnlineLogsOutFirstAndAlwaysRemovesTheIcon) {
  CPortalClientFixture f("127.0.64.1");
  LogInOnline(f);
  // Makes sure the heartbeat timer was running, so that its absence after the destruction means
  // something.
  ASSERT_TRUE(f.m_queue.IsTimerRunning(TIMER_HEARTBEAT));
  f.Destroy();
  const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].m_strBody, "uid=12345");
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_HEARTBEAT));
  EXPECT_FALSE(f.m_window.IsTrayIconPresent());

  CPortalClientFixture unreachable("127.0.64.2");
  LogInOnline(unreachable);
  // With the simulator stopped, the logout on closing cannot succeed; the tray icon must go
  // nevertheless.
  unreachable.m_sim.Stop();
  unreachable.Destroy();
  EXPECT_FALSE(unreachable.m_window.IsTrayIconPresent());
}

TEST(LogoutHeartbeatTest, ClosingWithoutASessionSendsNothing) {
  // Both values mean that there is no session: -1 and 0.
  for (int64_t nUid : {int64_t{-1}, int64_t{0}}) {
    SCOPED_TRACE(nUid);
    CPortalClientFixture f("127.0.65.1");
    // With a server address in place, a logout sent by mistake would reach the simulator and be
    // seen.
    f.SetUpRecord().m_strServerIp.Set("127.0.65.1");
    f.SetUpRecord().m_nUid = nUid;
    f.Destroy();
    EXPECT_FALSE(f.m_sim.WaitForRequests(1, QUIET_WAIT));
    EXPECT_FALSE(f.m_window.IsTrayIconPresent());
  }
}

TEST(LogoutHeartbeatTest, HeartbeatCarriesTheSessionIdEveryTick) {
  struct CCase {
    int64_t nUid;
    std::string strBytes;
  };
  // The body is the uid as eight bytes, lowest first: 12345 is 0x3039 and gives 39 30 and six
  // zeros, while 4294967296 is 2^32 and sets only the fifth byte, which a 32-bit id would lose.
  // The explicit length 8 is needed because the string would otherwise end at the first zero byte.
  const CCase cases[] = {
      {12345, std::string("\x39\x30\x00\x00\x00\x00\x00\x00", 8)},
      {4294967296, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nUid);
    CPortalSimOptions options;
    CPortalSimAccount account;
    account.m_strUser = "alice";
    account.m_strPassword = "secret";
    account.m_nUid = c.nUid;
    options.m_accounts.push_back(account);
    CPortalClientFixture f("127.0.66.1", options);
    f.Login("127.0.66.1");
    ASSERT_EQ(f.Dlg().Record().m_nUid, c.nUid);

    ASSERT_TRUE(f.m_queue.AdvanceTime(180000));
    // The first beat must have arrived before time moves on, so that each step of 180000 ms
    // accounts for exactly one beat.
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_sim.HeartbeatCount(c.nUid) == 1; }));
    ASSERT_TRUE(f.m_queue.AdvanceTime(180000));
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_sim.HeartbeatCount(c.nUid) == 2; }));
    const auto beats = f.RequestsOf(ESimRequestKind::HEARTBEAT);
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[0].m_strBody, c.strBytes);
  }
}

// A server typed as a host name: the login reaches it by name, and so must
// the heartbeat, at the address the login connected to.
TEST(LogoutHeartbeatTest, AServerTypedAsAHostNameHearsTheHeartbeat) {
  CPortalClientFixture f("127.0.0.1");
  f.Login("localhost");
  ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  // The record keeps the name as typed, so the heartbeat cannot simply read a numeric address from
  // there.
  ASSERT_EQ(f.Dlg().Record().m_strServerIp.Get(), "localhost");
  ASSERT_TRUE(f.m_queue.AdvanceTime(180000));
  EXPECT_TRUE(
      f.m_window.WaitUntil([&] { return f.m_sim.HeartbeatCount(CPortalClientFixture::UID) == 1; }));
}

TEST(LogoutHeartbeatTest, NoHeartbeatOutsideHeartbeatMode) {
  CPortalSimOptions options;
  CPortalSimAccount account;
  account.m_strUser = "alice";
  account.m_strPassword = "secret";
  account.m_nUid = 777;
  account.m_nMode = 2;
  options.m_accounts.push_back(account);
  CPortalClientFixture f("127.0.67.1", options);
  f.Login("127.0.67.1");
  ASSERT_EQ(f.Dlg().Record().m_nKeepAlive, 2);
  // Twice the 180000 ms after which a heartbeat client would have sent, so two beats would be due.
  ASSERT_TRUE(f.m_queue.AdvanceTime(360000));
  // Login traffic is already in the list; waiting for one request more than that must time out.
  const size_t nBefore = f.m_sim.Requests().size();
  EXPECT_FALSE(f.m_sim.WaitForRequests(nBefore + 1, QUIET_WAIT));
  EXPECT_EQ(f.m_sim.HeartbeatCount(777), 0);
}

}  // namespace
