#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "portal_client_fixture.h"
#include "support/net/hosts_file_namespace.h"
#include "support/platform/test_log_sink.h"

namespace {

using SessionEndTest = ::testing::Test;

// A client started as the window starts it (its message listener on a port
// of 127.0.0.1, its capture helper ready), against the simulator.
class CStartedClient : public CPortalClientFixture {
 public:
  explicit CStartedClient(const std::string& strPortal, CPortalSimOptions options = {})
      : CPortalClientFixture(strPortal, std::move(options)) {
    const std::vector<unsigned char> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint32_t> addresses = m_network.m_localAddresses;
    m_network = CTestNetworkInfo::WithPermanentAddress(&mac);
    m_network.m_localAddresses = addresses;
    OnWindowThread([this] {
      Dlg().OnInitDialog();
      Dlg().AfterFirstPaint();
    });
    m_nListenerPort = m_udp.WaitForBoundPort();
    EXPECT_NE(m_nListenerPort, 0);
  }

  // Pushes from the portal's address, as anyone on the path can.
  void Push(int nKind, const std::string& strText) {
    ASSERT_TRUE(m_sim.PushMessage("127.0.0.1", nKind, strText, m_nListenerPort));
  }
  size_t ShownCount() const {
    size_t n = 0;
    for (const auto& record : m_queue.DispatchLog()) n += record.nMsg == WM_SHOW_MESSAGE;
    return n;
  }
  size_t LogLines(const CTestLogSink& log, const std::string& strText) const {
    size_t n = 0;
    for (const auto& line : log.Lines()) n += line.strText == strText;
    return n;
  }

  uint16_t m_nListenerPort = 0;
};

TEST(SessionEndTest, AServerMessageOfKindZeroEndsTheSessionAtThePortalToo) {
  // What the portal answers: a session it still holds (the message was
  // forged) is logged out; one it ended itself is refused, which changes
  // nothing for the client.
  for (const char* pszForcedReply : {"", "logout_error"}) {
    SCOPED_TRACE(pszForcedReply);
    CTestLogSink log;
    CStartedClient f("127.0.71.1");
    f.Login("127.0.71.1");
    ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
    f.m_sim.SetForcedLogoutReply(pszForcedReply);
    const size_t nShownBefore = f.ShownCount();

    for (int i = 0; i < 3; ++i) f.Push(0, "timeout_error");
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.ShownCount() == nShownBefore + 3; }));
    ASSERT_TRUE(f.Settle());
    f.AwaitLogout();

    const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].m_strBody, "uid=12345");
    if (*pszForcedReply == '\0') {
      EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
    }
    EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
    EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");
    EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_HEARTBEAT));
    // One transition, one line; no box for the refusal.
    EXPECT_EQ(f.LogLines(log, "offline"), 1u) << log.Text();
    EXPECT_EQ(f.LogLines(log, "logout: the server ended the session"), 1u) << log.Text();
    EXPECT_TRUE(f.MessageTexts().empty());
  }
}

TEST(SessionEndTest, MessagesReachAClientWhoseServerWasTypedAsAHostName) {
  const bool bEntered = WithHostsFile("127.0.72.1 portal.quorvel.test\n", [] {
    CStartedClient f("127.0.72.1");
    f.Login("portal.quorvel.test");
    ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
    ASSERT_EQ(f.Dlg().Record().m_strServerIp.Get(), "portal.quorvel.test");

    f.Push(2, "notice");
    f.Push(0, "timeout_error");
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nUid == -1; }));
    ASSERT_TRUE(f.Settle());
    f.AwaitLogout();
    const auto popups = f.m_window.Popups();
    ASSERT_GE(popups.size(), 2u);
    EXPECT_EQ(popups[popups.size() - 2].strText, "notice");
    EXPECT_EQ(popups.back().strText, "Your are offline.\r\nTime out.");
    EXPECT_TRUE(popups.back().bRestoreMain);
    // The logout went to the portal by the name the user typed.
    ASSERT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);
    EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  });
  if (!bEntered) GTEST_SKIP() << "needs root for a mount namespace";
}

TEST(SessionEndTest, AHelperThatDiesEndsTheSessionBeforeItsBoxShows) {
  for (const bool bOnline : {true, false}) {
    SCOPED_TRACE(bOnline);
    CStartedClient f("127.0.73.1");
    if (bOnline) {
      f.Login("127.0.73.1");
      ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
    }
    // What stands at the moment the box comes up, for as long as it stands.
    std::mutex mutex;
    size_t nLogoutsAtBox = 99;
    int64_t nUidAtBox = 0;
    std::string strTipAtBox;
    f.m_window.OnMessageBox([&](const CMessageBoxRecord&) {
      std::lock_guard lock(mutex);
      nLogoutsAtBox = f.RequestsOf(ESimRequestKind::LOGOUT).size();
      nUidAtBox = f.Dlg().Record().m_nUid;
      strTipAtBox = f.m_window.TrayIcon().strTip;
    });

    f.m_guardHelper.End();
    ASSERT_TRUE(f.m_window.WaitForMessageBoxes(1));
    ASSERT_TRUE(f.m_window.WaitUntil([&] {
      for (const auto& record : f.m_queue.DispatchLog())
        if (record.nMsg == WM_CLOSE) return true;
      return false;
    }));
    const CMessageBoxRecord box = f.m_window.MessageBoxes().at(0);
    EXPECT_EQ(box.strText, "检测本地网卡失败。");
    EXPECT_EQ(box.strCaption, "Quorvel");
    EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
    std::lock_guard lock(mutex);
    EXPECT_EQ(nLogoutsAtBox, bOnline ? 1u : 0u);
    EXPECT_EQ(nUidAtBox, -1);
    if (bOnline) {
      EXPECT_EQ(strTipAtBox, "Quorvel Client,Not connected.");
      EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).at(0).m_strBody, "uid=12345");
      EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
    }
    // Nothing of a session runs on.
    EXPECT_TRUE(f.m_queue.RunningTimers().empty());
  }
}

// A login still on its way when the capture ends does not leave a session
// online: it logs its own session out.
TEST(SessionEndTest, ALoginAfterTheCaptureEndedLeavesNoSession) {
  CStartedClient f("127.0.74.1");
  f.m_guardHelper.End();
  ASSERT_TRUE(f.m_window.WaitForMessageBoxes(1));
  f.Login("127.0.74.1");
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  ASSERT_EQ(f.RequestsOf(ESimRequestKind::LOGIN).size(), 1u);
  ASSERT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);
  EXPECT_FALSE(f.m_sim.IsSessionLive(CPortalClientFixture::UID));
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_HEARTBEAT));
}

}  // namespace
