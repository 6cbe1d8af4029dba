// A client that starts before its network, and a session whose link goes,
// against the portal simulator on loopback; the network is the test's own,
// and its news come from a watch that the test drives.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "portal_client_fixture.h"
#include "shell/client_dlg.h"
#include "shell/timers.h"
#include "support/client/client_dlg_access.h"
#include "support/platform/test_log_sink.h"

namespace {

using NetworkWaitTest = ::testing::Test;

// Compared in full with the box text, so it has to follow the client's message to the character,
// including its full-width comma and full stop.
constexpr const char* MAC_BOX =
    "Certification can not read the MAC address of network card，Please run this program as "
    "Administrator。";
// The same address as CARD_MAC_TEXT, in raw bytes as the card reports it.
const std::vector<unsigned char> CARD_MAC = {0x00, 0x16, 0x3e, 0x12, 0x34, 0x56};
constexpr const char* CARD_MAC_TEXT = "00:16:3e:12:34:56";
constexpr int CARD = 2;  // the card's interface index

// The card of CTestNetworkInfo::WithPermanentAddress, without its default route yet.
void SetUpCardWithoutRoute(CClientFixture& f) {
  // The network info receives a pointer to CARD_MAC, which therefore lives at namespace scope and
  // outlasts the fixtures.
  f.m_network = CTestNetworkInfo::WithPermanentAddress(&CARD_MAC);
  f.m_network.m_routes.clear();
  f.m_network.m_localAddresses = {0x0100007F, 0x0500000A};
}

// The default route comes, on the window thread, where the client reads the
// tables; bReport: the watch tells of it.
void AddDefaultRoute(CClientFixture& f, int nIfIndex, bool bReport = true) {
  // With bReport false the client is told nothing and can find the route only by looking at the
  // tables itself.
  f.OnWindowThread([&] { f.m_network.m_routes.push_back({0, 0, nIfIndex, 100}); });
  if (bReport) {
    ASSERT_TRUE(f.m_networkWatch.ReportRoutes());
  }
  ASSERT_TRUE(f.Settle());
}

// Counts by text, so other boxes do not disturb the result; each comparison adds 0 or 1.
int CountBoxes(const CClientFixture& f, const std::string& strText) {
  int n = 0;
  for (const auto& box : f.m_window.MessageBoxes()) n += box.strText == strText;
  return n;
}

// Only fills in the fields. The test starts the login itself and can look at the client while it
// is still waiting.
void TypeLogin(CPortalClientFixture& f) {
  f.m_window.SetItemText(IDC_SERVER_IP, f.m_strPortal);
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.SetItemText(IDC_PASSWORD, "secret");
}

// The end of the login may leave messages in the queue, so the window is settled before anything
// is checked.
void AwaitLoginEnd(CPortalClientFixture& f) {
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  ASSERT_TRUE(f.Settle());
}

TEST(NetworkWaitTest, TheAdapterIsReadOnceARouteComesAndItsBoxKeepsItsMeaning) {
  struct CCase {
    const char* pszName;
    int nRouteIfIndex;  // the card, or an interface whose row cannot be read
    const char* pszMac;
  };
  // Interface 7 has a route but no readable row. The adapter is then read without a result, which
  // leaves the MAC empty and shows the box once.
  for (const CCase& c : {CCase{"card", CARD, CARD_MAC_TEXT}, CCase{"unreadable card", 7, ""}}) {
    SCOPED_TRACE(c.pszName);
    CClientFixture f;
    SetUpCardWithoutRoute(f);
    f.OnWindowThread([&] {
      f.Dlg().OnInitDialog();
      f.Dlg().AfterFirstPaint();
    });
    // No route: nothing to report yet, and the rest of the start is done.
    EXPECT_TRUE(f.m_window.MessageBoxes().empty());
    EXPECT_EQ(f.Dlg().Record().m_strMac, "");
    EXPECT_EQ(f.m_window.ItemText(IDC_VERSION), "Version V13");
    // A link that comes with no route yet changes nothing.
    ASSERT_TRUE(f.m_networkWatch.ReportLink(CARD, true));
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(f.m_window.MessageBoxes().empty());
    // Nothing was queried: without a default route the client does not know which adapter to read,
    // and a link alone does not change that.
    EXPECT_TRUE(f.m_network.m_queried.empty());

    AddDefaultRoute(f, c.nRouteIfIndex);
    EXPECT_EQ(f.Dlg().Record().m_strMac, c.pszMac);
    // An empty expected MAC marks the unreadable row, the only one in which the box may appear.
    EXPECT_EQ(CountBoxes(f, MAC_BOX), *c.pszMac ? 0 : 1);
    // Read once: later news read nothing again.
    const size_t nQueried = f.m_network.m_queried.size();
    ASSERT_TRUE(f.m_networkWatch.ReportRoutes());
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.m_network.m_queried.size(), nQueried);
    EXPECT_EQ(f.m_window.MessageBoxes().size(), *c.pszMac ? 0u : 1u);
  }
}

TEST(NetworkWaitTest, ALoginWaitsForTheRouteThenReadsTheAdapterAndLogsIn) {
  CPortalClientFixture f("127.0.83.5");
  SetUpCardWithoutRoute(f);
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
  TypeLogin(f);
  // Without a route the login does not fail but stays pending, with its own status text, tray tip
  // and timer.
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Waiting for the network...");
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Waiting for the network.");
  EXPECT_TRUE(f.m_queue.IsTimerRunning(TIMER_NETWORK_WAIT));
  // A second press, a link and an address elsewhere: still waiting.
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  ASSERT_TRUE(f.m_networkWatch.ReportLink(CARD, true));
  ASSERT_TRUE(f.Settle());
  // Still the first login: neither the repeated start nor the link news ended it, and nothing has
  // been sent.
  EXPECT_TRUE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGIN).empty());

  AddDefaultRoute(f, CARD);
  AwaitLoginEnd(f);
  const auto logins = f.RequestsOf(ESimRequestKind::LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  // The MAC in the request proves the order: the adapter was read after the route came and before
  // the login was built.
  EXPECT_EQ(logins[0].Field("mac"), CARD_MAC_TEXT);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_NETWORK_WAIT));
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
  EXPECT_TRUE(f.m_window.MessageBoxes().empty());
}

// The Login button reads "Cancel" while the login waits for the network,
// and cancels the wait: the route that comes later starts nothing.
TEST(NetworkWaitTest, ACancelledWaitEndsAndTheRouteThatComesStartsNoLogin) {
  CPortalClientFixture f("127.0.83.4");
  SetUpCardWithoutRoute(f);
  f.OnWindowThread([&] { f.Dlg().OnInitDialog(); });
  TypeLogin(f);
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Cancel");
  // Goes through the button's command, which cancels while a login is pending. A direct OnLogin,
  // as in the test above, leaves the wait as it is.
  f.Post(WM_COMMAND, IDC_LOGIN);
  ASSERT_TRUE(f.Settle());
  EXPECT_FALSE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_NETWORK_WAIT));
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Login cancelled.");
  EXPECT_EQ(f.m_window.ItemText(IDC_LOGIN), "Login");
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel, Not connected.");

  AddDefaultRoute(f, CARD);
  EXPECT_FALSE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGIN).empty());
  // Cancelling gives up the login but not the reading of the adapter, which still happens when the
  // route comes.
  EXPECT_EQ(f.Dlg().Record().m_strMac, CARD_MAC_TEXT);
}

TEST(NetworkWaitTest, AWaitThatEndsSaysWhyAndALaterLoginReadsTheRouteThatCameMeanwhile) {
  // Declared before the fixture and so destroyed after it, which keeps the log in place for as
  // long as the client may write to it.
  CTestLogSink log;
  CPortalClientFixture f("127.0.83.2");
  SetUpCardWithoutRoute(f);
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
  TypeLogin(f);
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  // Simulated time passes the whole wait at once, so the test does not spend the 120 seconds.
  ASSERT_TRUE(f.m_queue.AdvanceTime(NETWORK_WAIT_MS));
  ASSERT_TRUE(f.Settle());
  EXPECT_FALSE(CClientDlgAccess::LoginRunning(f.Dlg()));
  EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "No network came within 120 s.");
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel, Not connected.");
  EXPECT_NE(log.Text().find("no default route came within 120 s"), std::string::npos) << log.Text();
  EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_NETWORK_WAIT));

  // A route that came unreported (the given-up login does not come back),
  // then a press of Login: the adapter is read first.
  AddDefaultRoute(f, CARD, false);
  EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGIN).empty());
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  AwaitLoginEnd(f);
  const auto logins = f.RequestsOf(ESimRequestKind::LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Field("mac"), CARD_MAC_TEXT);
}

// Each row performs one network event on a client that is online and says whether the session must
// end. Link events count only for the session's own card, and address events only for the
// session's own address.
TEST(NetworkWaitTest, TheSessionGoesWhenItsLinkOrAddressGoesButNotForABlipOrAnotherLink) {
  struct CCase {
    const char* pszName;
    std::function<void(CPortalClientFixture&)> fnHappen;
    bool bLost;
  };
  // The helpers return closures that run later in the loop, so parameters are captured by value;
  // references to them would dangle by then.
  const auto linkNews = [](int nIfIndex, bool bCarrier, bool bRemoved) {
    return [=](CPortalClientFixture& f) {
      ASSERT_TRUE(f.m_networkWatch.ReportLink(nIfIndex, bCarrier, bRemoved));
      ASSERT_TRUE(f.Settle());
    };
  };
  const auto withoutAddress = [](uint32_t dwGone) {
    return [=](CPortalClientFixture& f) {
      // Changed on the window thread, because the client reads the tables there; the route report
      // then makes it look again.
      f.OnWindowThread([&] { std::erase(f.m_network.m_localAddresses, dwGone); });
      ASSERT_TRUE(f.m_networkWatch.ReportRoutes());
      ASSERT_TRUE(f.Settle());
    };
  };
  // Takes the carrier away, lets nMs pass, brings it back if asked, and then lets a full grace
  // period run. With the carrier back 1000 ms before the end, a grace timer left running would
  // still fire in that last step and end the session.
  const auto carrierFor = [](unsigned nMs, bool bBack) {
    return [=](CPortalClientFixture& f) {
      ASSERT_TRUE(f.m_networkWatch.ReportLink(CARD, false));
      ASSERT_TRUE(f.Settle());
      ASSERT_TRUE(f.m_queue.AdvanceTime(nMs));
      if (bBack) {
        ASSERT_TRUE(f.m_networkWatch.ReportLink(CARD, true));
      }
      ASSERT_TRUE(f.Settle());
      ASSERT_TRUE(f.m_queue.AdvanceTime(LINK_CARRIER_GRACE_MS));
      ASSERT_TRUE(f.Settle());
    };
  };
  // The kernel repeats a link's state with any other change of the link.
  const auto carrierLostAndRepeated = [](CPortalClientFixture& f) {
    // The second report comes 1000 ms before the grace ends, and 1000 ms more complete it. If the
    // repeated state restarted the grace, only 1000 ms of it would have passed and the session
    // would wrongly survive.
    for (unsigned nMs : {LINK_CARRIER_GRACE_MS - 1000, 1000u}) {
      ASSERT_TRUE(f.m_networkWatch.ReportLink(CARD, false));
      ASSERT_TRUE(f.Settle());
      ASSERT_TRUE(f.m_queue.AdvanceTime(nMs));
    }
    ASSERT_TRUE(f.Settle());
  };
  // Carrier loss has a grace period, while the removal of the link or of the session's address
  // ends the session with no time passing.
  const std::vector<CCase> cases = {
      {"carrier lost", carrierFor(0, false), true},
      {"carrier lost and its state repeated", carrierLostAndRepeated, true},
      {"carrier back within the grace", carrierFor(LINK_CARRIER_GRACE_MS - 1000, true), false},
      {"link removed", linkNews(CARD, false, true), true},
      {"another link's carrier lost", linkNews(3, false, false), false},
      {"another link removed", linkNews(3, false, true), false},
      {"the session's address removed", withoutAddress(0x0500000A), true},
      {"another address removed", withoutAddress(0x0100007F), false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CTestLogSink log;
    CPortalClientFixture f("127.0.83.3");
    SetUpCardWithoutRoute(f);
    // Here the route exists before the dialog starts, so the login goes through without waiting.
    f.m_network.m_routes.push_back({0, 0, CARD, 100});
    f.OnWindowThread([&] {
      f.Dlg().OnInitDialog();
      f.Dlg().AfterFirstPaint();
    });
    f.Login(f.m_strPortal);
    ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);

    c.fnHappen(f);
    if (c.bLost) {
      EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
      EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Connection lost: the network went away.");
      EXPECT_NE(log.Text().find("session lost: Connection lost: the network went away."),
                std::string::npos);
      // The portal is told of the lost session only after the window went offline, so the logout
      // request is awaited.
      EXPECT_TRUE(
          f.m_window.WaitUntil([&] { return !f.RequestsOf(ESimRequestKind::LOGOUT).empty(); }));
    } else {
      EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
      // The log is checked too, so a session that was dropped and quietly restored would not pass.
      EXPECT_EQ(log.Text().find("session lost"), std::string::npos);
    }
    // Holds for both outcomes: the grace timer must not outlive its event, whether it ran out, was
    // cancelled or never started.
    EXPECT_FALSE(f.m_queue.IsTimerRunning(TIMER_LINK_GRACE));
  }
}

}  // namespace
