// What the capture helper reports and what the share checks find, carried to
// the portal: a sharing verdict ends the session at the next enforcement
// tick, a lone hint does not and lapses at the heartbeat.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "portal_client_fixture.h"

namespace {

using ShareEnforcementTest = ::testing::Test;

constexpr unsigned ENFORCE_TICK = 10000;
constexpr unsigned HEARTBEAT_TICK = 180000;

// A machine whose card answers with its address, so that no box of the
// start-up stands among those the test counts.
void StartCapture(CPortalClientFixture& f) {
  const std::vector<unsigned char> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  f.m_network = CTestNetworkInfo::WithPermanentAddress(&mac);
  f.m_network.m_localAddresses = {0x0100007F, 0x0500000A};
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
}

void StartCaptureAndLogIn(CPortalClientFixture& f) {
  StartCapture(f);
  f.Login(f.m_strPortal);
  ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

// The helper's lines reach the verdict on the guards' own thread.
bool VerdictBecomes(CPortalClientFixture& f, int32_t nVerdict) {
  return f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nShareState == nVerdict; });
}

TEST(ShareEnforcementTest, AFindingEndsTheSessionAtTheNextEnforcementTick) {
  struct CCase {
    const char* pszLines;
    int32_t nVerdict;
  };
  const CCase cases[] = {
      {"finding dns-relay\n", 2},
      {"finding http-proxy\n", 3},
      {"finding socks-proxy\n", 7},
      {"finding tool-name\nfinding tool-name\n", 5},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszLines);
    CPortalClientFixture f("127.0.68.1");
    StartCaptureAndLogIn(f);
    f.m_guardHelper.Write(c.pszLines);
    ASSERT_TRUE(VerdictBecomes(f, c.nVerdict));
    ASSERT_TRUE(f.m_queue.AdvanceTime(ENFORCE_TICK));
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nUid == -1; }));
    // The rest of going offline, after the session id, on the window thread.
    ASSERT_TRUE(f.Settle());
    const auto logouts = f.RequestsOf(ESimRequestKind::LOGOUT);
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].m_strBody, "uid=12345");
    // Offline: the verdict is wiped, and no message told the user anything.
    EXPECT_EQ(f.Dlg().Record().m_nShareState, 0);
    EXPECT_TRUE(f.m_window.MessageBoxes().empty());
  }
}

TEST(ShareEnforcementTest, ALoneHintIsNotEnforcedAndLapsesAtTheHeartbeat) {
  CPortalClientFixture f("127.0.68.2");
  StartCaptureAndLogIn(f);
  f.m_guardHelper.Write("finding tool-name\n");
  ASSERT_TRUE(VerdictBecomes(f, 1));
  ASSERT_TRUE(f.m_queue.AdvanceTime(HEARTBEAT_TICK));
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 0);
  // The second query after a heartbeat is a first one again.
  f.m_guardHelper.Write("finding tool-name\n");
  ASSERT_TRUE(VerdictBecomes(f, 1));
  ASSERT_TRUE(f.m_queue.AdvanceTime(ENFORCE_TICK));
  f.AwaitLogout();
  EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGOUT).empty());
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

TEST(ShareEnforcementTest, AClientAddressThatIsNotTheMachinesEndsTheSession) {
  CPortalSimOptions options;
  CPortalSimAccount account;
  account.m_strUser = "alice";
  account.m_strPassword = "secret";
  account.m_nUid = CPortalClientFixture::UID;
  account.m_dwIp = 0x6300000A;  // 10.0.0.99, which no local address is
  options.m_accounts.push_back(account);
  CPortalClientFixture f("127.0.68.3", options);
  StartCaptureAndLogIn(f);
  // The checks run when the session goes online.
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 4);
  ASSERT_TRUE(f.m_queue.AdvanceTime(ENFORCE_TICK));
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Dlg().Record().m_nUid == -1; }));
  EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);
}

TEST(ShareEnforcementTest, AFailedLogoutIsRepeatedAtEveryTick) {
  CPortalClientFixture f("127.0.68.4");
  StartCaptureAndLogIn(f);
  f.m_sim.SetForcedLogoutReply("busy");
  f.m_guardHelper.Write("finding dns-relay\n");
  ASSERT_TRUE(VerdictBecomes(f, 2));
  for (size_t nTicks = 1; nTicks <= 3; ++nTicks) {
    ASSERT_TRUE(f.m_queue.AdvanceTime(ENFORCE_TICK));
    ASSERT_TRUE(f.m_window.WaitUntil(
        [&] { return f.RequestsOf(ESimRequestKind::LOGOUT).size() == nTicks; }));
    f.AwaitLogout();
  }
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 2);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

TEST(ShareEnforcementTest, ACaptureThatCannotRunClosesTheClient) {
  for (bool bStarts : {false, true}) {
    SCOPED_TRACE(bStarts ? "the helper cannot capture" : "the helper cannot start");
    CPortalClientFixture f("127.0.68.5");
    f.m_guardHelper.m_bStarts = bStarts;
    f.m_guardHelper.m_bSayReady = false;
    StartCapture(f);
    if (bStarts) {
      f.m_guardHelper.Write("failed packet socket: Operation not permitted\n");
      f.m_guardHelper.End();
    }
    ASSERT_TRUE(f.m_window.WaitUntil([&] {
      for (const auto& record : f.m_queue.DispatchLog())
        if (record.nMsg == WM_CLOSE) return true;
      return false;
    }));
    const auto boxes = f.m_window.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "检测本地网卡失败。");
    EXPECT_EQ(boxes[0].strCaption, "Quorvel");
    EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
  }
}

}  // namespace
