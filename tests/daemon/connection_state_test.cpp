// The state that quorveld reports, as the client's own flow moves it: a
// login that waits for the network, the session, its end.

#include <gtest/gtest.h>

#include <vector>

#include "integration/portal_client_fixture.h"
#include "platform/window_messages.h"
#include "shell/client_dlg.h"
#include "support/client/client_dlg_access.h"

namespace {

using ConnectionStateTest = ::testing::Test;
using EState = CClientDlg::EConnectionState;

const std::vector<unsigned char> CARD_MAC = {0x00, 0x16, 0x3e, 0x12, 0x34, 0x56};
constexpr int CARD = 2;

// Reads the state on the window thread. The lambda writes to a local by reference, so this relies
// on OnWindowThread returning only after it has run.
EState StateOf(CClientFixture& f) {
  EState state = EState::Offline;
  f.OnWindowThread([&] { state = f.Dlg().ConnectionState(); });
  return state;
}

TEST(ConnectionStateTest, TheStateFollowsTheWaitForTheNetworkTheSessionAndItsEnd) {
  CPortalClientFixture f("127.0.84.1");
  f.m_network = CTestNetworkInfo::WithPermanentAddress(&CARD_MAC);
  // With no route the login has to wait, which makes the middle state observable.
  f.m_network.m_routes.clear();
  f.m_network.m_localAddresses = {0x0100007F, 0x0500000A};
  f.OnWindowThread([&] { f.Dlg().OnInitDialog(); });
  EXPECT_EQ(StateOf(f), EState::Offline);

  f.m_window.SetItemText(IDC_SERVER_IP, f.m_strPortal);
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.SetItemText(IDC_PASSWORD, "secret");
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  EXPECT_EQ(StateOf(f), EState::WaitingForNetwork);

  // The route must be in place before the watch reports a change, or the waiting login would still
  // find none.
  f.OnWindowThread([&] { f.m_network.m_routes.push_back({0, 0, CARD, 100}); });
  ASSERT_TRUE(f.m_networkWatch.ReportRoutes());
  // The login ends on its own time, so the state is read only after it has stopped running and the
  // fixture has settled.
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(StateOf(f), EState::Online);

  f.Post(WM_SESSION_STATE, 0);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(StateOf(f), EState::Offline);
}

}  // namespace
