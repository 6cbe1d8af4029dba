/*
 * Drives the client dialog through its session changes and checks what they leave in the window,
 * the tray, the settings, the timers and the guard helper. A typical test fills the dialog's
 * record, posts WM_SESSION_STATE with 1 for online or 0 for offline, and settles the queue before
 * it looks. The account display comes from a worker, so the tests wait for its text instead of
 * reading it at once. Timer work is reached by advancing the queue's time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guards/local_addresses.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/timers.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "support/platform/test_network_info.h"
#include "text/scramble.h"

namespace {

using SessionStateTest = ::testing::Test;

// Enabled while offline and disabled while online; the two lists below go the other way round.
const std::vector<int> INPUT_ITEMS = {IDC_SERVER_IP, IDC_USERNAME,      IDC_PASSWORD,
                                      IDC_DROP,      IDC_SAVE_PASSWORD, IDC_LOGIN};
const std::vector<int> SESSION_ITEMS = {IDC_LOGOUT, IDC_ONLINE_STATUS};
const std::vector<int> TRAY_SESSION_ITEMS = {ID_TRAY_SELF_SERVICE, ID_TRAY_ONLINE_STATUS,
                                             IDC_LOGOUT};

// Looks in the record's own menu, not in what was published to the desktop. A missing item fails
// the test and then counts as disabled, so the null pointer is not followed.
bool TrayItemEnabled(CClientFixture& f, int nCommandId) {
  const CTrayMenuItem* pItem = f.Dlg().Record().m_menuTray.Find(nCommandId);
  EXPECT_NE(pItem, nullptr) << nCommandId;
  return pItem && pItem->bEnabled;
}

// Holds for an offline client only after a first offline transition, because a new client has
// another tip and a grayed tray Login. The tray's Login shares its id with the window's button, so
// it is checked against the menu as well.
void ExpectLook(CClientFixture& f, bool bOnline) {
  for (int nId : INPUT_ITEMS) EXPECT_EQ(f.m_window.IsEnabled(nId), !bOnline) << nId;
  for (int nId : SESSION_ITEMS) EXPECT_EQ(f.m_window.IsEnabled(nId), bOnline) << nId;
  for (int nId : TRAY_SESSION_ITEMS) EXPECT_EQ(TrayItemEnabled(f, nId), bOnline) << nId;
  EXPECT_EQ(TrayItemEnabled(f, IDC_LOGIN), !bOnline);
  const CTrayIconRecord icon = f.m_window.TrayIcon();
  EXPECT_EQ(icon.nIconGroup, bOnline ? IDI_ONLINE : IDI_OFFLINE);
  EXPECT_EQ(icon.strTip, bOnline ? "Quorvel Client,Connected." : "Quorvel Client,Not connected.");
}

// Brings the record online as a login would leave it, and waits for the
// account display that going online starts: with no figures it ends with
// "No limit" for the time.
void GoOnline(CClientFixture& f, int32_t nKeepAlive) {
  // The record must be filled before the message is posted, since the transition works from it:
  // m_nKeepAlive decides which timers start.
  f.SetUpRecord().m_nUid = 4711;
  f.SetUpRecord().m_nKeepAlive = nKeepAlive;
  f.Post(WM_SESSION_STATE, 1);
  ASSERT_TRUE(f.Settle());
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_window.ItemText(IDC_TIME) == "No limit"; }));
}

// The first tip reads "Quorvel, Not connected." and not "Quorvel Client,Not connected." as after a
// transition, so ExpectLook cannot be used here.
TEST(SessionStateTest, CreationShowsTheInitialOfflineLook) {
  CClientFixture f;
  EXPECT_TRUE(f.m_window.IsTrayIconPresent());
  EXPECT_EQ(f.m_window.TrayIcon().nIconGroup, IDI_OFFLINE);
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel, Not connected.");
  // Until the first offline transition the tray's Login stays grayed.
  for (int nId : {ID_TRAY_SELF_SERVICE, ID_TRAY_ONLINE_STATUS, IDC_LOGOUT, IDC_LOGIN})
    EXPECT_FALSE(TrayItemEnabled(f, nId)) << nId;
  EXPECT_TRUE(f.m_queue.RunningTimers().empty());
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
}

TEST(SessionStateTest, InitialisationFillsTheWindowAndReportsAnUnreadableMac) {
  // The empty string stands for the card whose address cannot be read; the other row is the
  // address set up below, as text.
  for (const std::string strMac : {"", "00:11:22:33:44:55"}) {
    SCOPED_TRACE(strMac);
    CClientFixture f;
    f.m_settings.Preset("ip", "10.0.0.1");
    f.m_settings.Preset("uname", "alice");
    f.m_settings.Preset("savepass", "1");
    const std::vector<unsigned char> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // This replaces the whole network object, so it has to come before the changes to its
    // interfaces and local addresses.
    f.m_network = CTestNetworkInfo::WithPermanentAddress(&mac);
    // Without a row for the route's interface its card gives no address.
    if (strMac.empty()) f.m_network.m_interfaces.clear();
    f.m_network.m_localAddresses = {0x0100000A, 0, 0x0100007F};
    f.OnWindowThread([&] {
      f.Dlg().OnInitDialog();
      f.Dlg().AfterFirstPaint();
    });
    EXPECT_EQ(g_localAddrs[0], 0x0100000Au);
    EXPECT_EQ(g_localAddrs[1], 0x0100007Fu);
    EXPECT_EQ(g_localAddrs[2], 0u);

    EXPECT_EQ(f.Dlg().Record().m_strMac, strMac);
    const auto boxes = f.m_window.MessageBoxes();
    // The unreadable address costs one message box and nothing more: the checks after this branch
    // expect the same filled window in both rows.
    if (strMac.empty()) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].strText,
                "Certification can not read the MAC address of network card，Please run this "
                "program as Administrator。");
      EXPECT_EQ(boxes[0].strCaption, "Quorvel");
      EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(f.m_window.ItemText(IDC_SERVER_IP), "10.0.0.1");
    EXPECT_EQ(f.m_window.ItemText(IDC_USERNAME), "alice");
    EXPECT_TRUE(f.m_window.IsChecked(IDC_SAVE_PASSWORD));
    EXPECT_FALSE(f.m_window.IsChecked(IDC_DROP));
    EXPECT_EQ(f.m_window.ItemText(IDC_VERSION), "Version V13");
    EXPECT_EQ(f.m_window.Limit(IDC_SERVER_IP), 30);
    EXPECT_EQ(f.m_window.Limit(IDC_USERNAME), 16);
    EXPECT_EQ(f.m_window.Limit(IDC_PASSWORD), 16);
  }
}

TEST(SessionStateTest, OnlineInHeartbeatModeDoesEveryStepInOrder) {
  CClientFixture f;
  f.SetUpRecord().m_strServerIp.Set("10.0.0.1");
  f.SetUpRecord().m_strUserName = "alice";
  f.SetUpRecord().m_strPassword = "secret";
  f.SetUpRecord().m_strMac = "00:11:22:33:44:55";
  f.SetUpRecord().m_bSavePassword = 1;
  f.SetUpRecord().m_bDrop = 1;
  // A negative value shows how the setting is written: -1 comes out as the unsigned 32-bit number
  // 4294967295.
  f.SetUpRecord().m_nTimeDiff = -1;
  GoOnline(f, 1);

  ExpectLook(f, true);
  const std::string strKey = CBuildSettings::Defaults().strSettingsPasswordKey;
  // The order counts, because the vectors are compared as a whole. The password must be stored
  // scrambled with the build's default key, not as typed.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ip", "10.0.0.1"},
      {"uname", "alice"},
      {"mac", "00:11:22:33:44:55"},
      {"pass", ScrambleText("secret", strKey)},
      {"savepass", "1"},
      {"drop", "1"},
      {"time_diff", "4294967295"},
      {"day", "22"},
  };
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& write : f.m_settings.WriteLog())
    written.emplace_back(write.strName, write.strValue);
  EXPECT_EQ(written, expected);

  // The map is compared whole, so a further timer would fail the test too. The periods are in
  // milliseconds: three minutes for the heartbeat and ten seconds for the other two.
  const std::map<unsigned, unsigned> timers = {
      {TIMER_HEARTBEAT, 180000}, {TIMER_ENFORCE, 10000}, {TIMER_ARP, 10000}};
  EXPECT_EQ(f.m_queue.RunningTimers(), timers);
  // The share checks run at once on the window thread (they ask for both
  // tools' windows); the account display follows on a worker.
  EXPECT_EQ(f.m_topLevelWindows.Asked(),
            (std::vector<std::string>{"HomeShare", "Sygate Manager  [ Server ]"}));
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_window.ItemText(IDC_TIME) == "No limit"; }));
  EXPECT_EQ(f.m_window.ItemText(IDC_TRAFFIC), "No Limit");
}

TEST(SessionStateTest, OnlineWithoutHeartbeatModeStartsOnlyTheArpTimer) {
  // Only the value 1 turns heartbeat mode on. Other values, even nonzero ones, start neither the
  // heartbeat nor the enforcement timer, and no share check asks for a window.
  for (int32_t nKeepAlive : {0, 2, -1}) {
    SCOPED_TRACE(nKeepAlive);
    CClientFixture f;
    GoOnline(f, nKeepAlive);
    EXPECT_EQ(f.m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{TIMER_ARP, 10000}}));
    ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_window.ItemText(IDC_TIME) == "No limit"; }));
    EXPECT_TRUE(f.m_topLevelWindows.Asked().empty());
  }
}

TEST(SessionStateTest, OnlineWithoutSavePasswordWipesTheStoredOne) {
  CClientFixture f;
  // The old value is there so that an empty result proves a wipe and not just a skipped write.
  f.m_settings.Preset("pass", "old");
  f.SetUpRecord().m_strPassword = "secret";
  f.SetUpRecord().m_bSavePassword = 0;
  GoOnline(f, 1);
  EXPECT_EQ(f.m_settings.Value("pass"), "");
  EXPECT_EQ(f.m_settings.Value("savepass"), "0");
  EXPECT_EQ(f.m_settings.Value("drop"), "0");
}

TEST(SessionStateTest, FailingSettingsDoNotStopTheTransition) {
  CClientFixture f;
  f.m_settings.SetWritesFail(true);
  GoOnline(f, 1);
  // The log counts attempts, failed ones included. Eight is the full list from the heartbeat test
  // above, so the first failure must not cut the writes short.
  EXPECT_EQ(f.m_settings.WriteLog().size(), 8u);
  ExpectLook(f, true);
  EXPECT_TRUE(f.m_queue.IsTimerRunning(TIMER_ARP));
}

TEST(SessionStateTest, OfflineUndoesTheOnlineStateAndLeavesPopupTimers) {
  CClientFixture f;
  GoOnline(f, 1);
  // The fields need some text first, or finding them empty afterwards would prove nothing.
  for (int nId : {IDC_TIME, IDC_CHECKOUT, IDC_TRAFFIC}) f.m_window.SetItemText(nId, "filled");
  f.SetUpRecord().m_dwClientIp = 0x0100000A;
  f.SetUpRecord().m_nRemainFlux = 99;
  f.SetUpRecord().m_nShareState = 5;
  // Started by hand as a timer that does not belong to the session: going offline must stop its
  // own three timers and leave this one running.
  f.m_queue.SetTimer(TIMER_POPUP_DELAY, 3000);

  f.Post(WM_SESSION_STATE, 0);
  ASSERT_TRUE(f.Settle());

  ExpectLook(f, false);
  for (int nId : {IDC_TIME, IDC_CHECKOUT, IDC_TRAFFIC}) EXPECT_EQ(f.m_window.ItemText(nId), "");
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 0);
  EXPECT_EQ(f.Dlg().Record().m_nKeepAlive, 0);
  // The account figures and the address stay for whoever reads them later.
  EXPECT_EQ(f.Dlg().Record().m_dwClientIp, 0x0100000Au);
  EXPECT_EQ(f.Dlg().Record().m_nRemainFlux, 99);
  EXPECT_EQ(f.m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{TIMER_POPUP_DELAY, 3000}}));
}

TEST(SessionStateTest, OtherStateValuesChangeNothing) {
  CClientFixture f;
  // Creating the client already puts an icon in the tray, so the count is compared with this start
  // value and not with zero.
  const size_t nTrayEvents = f.m_window.TrayHistory().size();
  intptr_t nResult = -1;
  // Calls the window procedure directly to get at its return value. Starting nResult at -1 makes
  // the 0 below a real answer.
  f.OnWindowThread([&] { nResult = f.Dlg().WindowProc(WM_SESSION_STATE, 2, 0); });
  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(f.m_window.TrayHistory().size(), nTrayEvents);
  EXPECT_TRUE(f.m_settings.WriteLog().empty());
  EXPECT_TRUE(f.m_window.EnableHistory(IDC_LOGIN).empty());
}

TEST(SessionStateTest, TimerTicksDispatchToTheirWork) {
  CClientFixture f;
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
  f.SetUpRecord().m_strServerIp.Set("portal.invalid");  // no datagram can leave for a host name
  GoOnline(f, 1);
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.m_window.ItemText(IDC_TIME) == "No limit"; }));

  f.SetUpRecord().m_nShareState = 1;
  ASSERT_TRUE(f.m_queue.AdvanceTime(10000));
  EXPECT_EQ(f.m_guardHelper.Sent().back(), "pin");
  // A lone hint is not enforced and lapses at the heartbeat tick.
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 1);
  // Together with the 10000 above this reaches 180000 ms, exactly the first heartbeat tick.
  ASSERT_TRUE(f.m_queue.AdvanceTime(170000));
  EXPECT_EQ(f.Dlg().Record().m_nShareState, 0);
  // One pin for each ten-second tick: 180000 / 10000 = 18.
  EXPECT_EQ(f.m_guardHelper.CountSent("pin"), 18u);
  // The helper gets the address list when the capture starts and at each
  // share check: at going online and at the heartbeat.
  EXPECT_EQ(f.m_guardHelper.CountSent("addresses "), 3u);
}

TEST(SessionStateTest, GoingOfflineAndTheEndRemoveTheGatewayPin) {
  CClientFixture f;
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
  GoOnline(f, 0);
  EXPECT_EQ(f.m_guardHelper.CountSent("unpin"), 0u);
  f.Post(WM_SESSION_STATE, 0);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_guardHelper.Sent().back(), "unpin");
  // The end sends an unpin of its own even though the client is already offline, so the count goes
  // from one to two.
  f.Destroy();
  EXPECT_EQ(f.m_guardHelper.CountSent("unpin"), 2u);
}

TEST(SessionStateTest, PopupMessagesByKind) {
  CClientFixture f;
  GoOnline(f, 0);
  const std::string strText = "Your are offline.\r\nTime out.";
  // Kind 0, sent from a worker as the listener does: the client goes offline
  // only after the handler has returned, and Close brings the window back.
  std::thread sender(
      [&] { f.m_queue.Send(WM_SHOW_MESSAGE, 0x100, reinterpret_cast<intptr_t>(strText.c_str())); });
  sender.join();
  ASSERT_TRUE(f.Settle());
  ASSERT_EQ(f.m_window.Popups().size(), 1u);
  EXPECT_EQ(f.m_window.Popups()[0].strText, strText);
  EXPECT_TRUE(f.m_window.Popups()[0].bRestoreMain);
  EXPECT_EQ(f.m_window.ChimeCount(), 1);
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  const auto log = f.m_queue.DispatchLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].nMsg, WM_SHOW_MESSAGE);
  EXPECT_EQ(log.back().nMsg, WM_SESSION_STATE);
  EXPECT_EQ(log.back().delivery, Delivery::Posted);

  // Kind 1 starts the delay timer, which gives way to the tail timer.
  f.m_queue.Send(WM_SHOW_MESSAGE, 1, reinterpret_cast<intptr_t>("notice"));
  EXPECT_EQ(f.m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{TIMER_POPUP_DELAY, 3000}}));
  ASSERT_TRUE(f.m_queue.AdvanceTime(3000));
  EXPECT_EQ(f.m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{TIMER_POPUP_TAIL, 600}}));
  ASSERT_TRUE(f.m_queue.AdvanceTime(600));
  EXPECT_TRUE(f.m_queue.RunningTimers().empty());

  // Any other kind is a notice only; an empty text gives an empty popup.
  f.m_queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(""));
  // One popup for each of the three messages so far: index 1 is the kind 1 notice and index 2 the
  // empty one.
  ASSERT_EQ(f.m_window.Popups().size(), 3u);
  EXPECT_FALSE(f.m_window.Popups()[1].bRestoreMain);
  EXPECT_EQ(f.m_window.Popups()[2].strText, "");
  EXPECT_TRUE(f.m_queue.RunningTimers().empty());
}

TEST(SessionStateTest, TrayClicks) {
  CClientFixture f;
  f.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID);  // lParam 0: not a click
  f.m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_RBUTTONDOWN);
  ASSERT_TRUE(f.Settle());
  ASSERT_EQ(f.m_window.TrackedMenus().size(), 1u);
  EXPECT_EQ(f.m_window.TrackedMenus()[0].Items().size(), 11u);
  EXPECT_EQ(f.m_window.ForegroundCount(), 1);

  f.m_window.Show(ShowState::Hidden);
  f.m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_LBUTTONDOWN);
  // Only the press acts. If the release did too, the foreground count below would be 3 instead of
  // 2.
  f.m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, 514);  // button up
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Normal);
  EXPECT_EQ(f.m_window.ForegroundCount(), 2);
  EXPECT_EQ(f.m_window.TrackedMenus().size(), 1u);
}

// A desktop that draws the tray's menu itself holds only what was published:
// after every change it is the record's menu, the check item as the
// setting stands when the desktop opens the menu.
TEST(SessionStateTest, ThePublishedTrayMenuFollowsEveryChange) {
  CClientFixture f;
  // Returns a copy, so a pointer from Find on the result is good only within the same statement;
  // expectPublished therefore keeps the menu in a variable. With nothing published the menu is
  // empty and Find has no item to give, hence the check before the first use.
  const auto lastPublished = [&] {
    const std::vector<CTrayMenu> menus = f.m_window.PublishedMenus();
    return menus.empty() ? CTrayMenu() : menus.back();
  };
  const auto expectPublished = [&](bool bOnline, bool bReconnect) {
    ASSERT_TRUE(f.Settle());
    const CTrayMenu published = lastPublished();
    const std::vector<CTrayMenuItem>& items = f.Dlg().Record().m_menuTray.Items();
    // Has to stop here on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(published.Items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].strText);
      EXPECT_EQ(published.Items()[i].nCommandId, items[i].nCommandId);
      EXPECT_EQ(published.Items()[i].strText, items[i].strText);
      EXPECT_EQ(published.Items()[i].bEnabled, items[i].bEnabled);
      EXPECT_EQ(published.Items()[i].bChecked, items[i].bChecked);
    }
    // The loop above only shows that both menus agree. These checks hold them to the expected
    // state, so being wrong in the same way fails too.
    for (int nId : TRAY_SESSION_ITEMS) EXPECT_EQ(published.Find(nId)->bEnabled, bOnline) << nId;
    EXPECT_EQ(published.Find(ID_TRAY_RECONNECT)->bChecked, bReconnect);
  };
  // Published with the icon, before any click.
  ASSERT_FALSE(f.m_window.PublishedMenus().empty());
  EXPECT_FALSE(lastPublished().Find(IDC_LOGIN)->bEnabled);
  expectPublished(false, false);
  GoOnline(f, 1);
  expectPublished(true, false);
  EXPECT_FALSE(lastPublished().Find(IDC_LOGIN)->bEnabled);
  f.Post(WM_COMMAND, ID_TRAY_RECONNECT);
  expectPublished(true, true);
  f.Post(WM_SESSION_STATE, 0);
  expectPublished(false, true);
  EXPECT_TRUE(lastPublished().Find(IDC_LOGIN)->bEnabled);
  // Another start turns the setting off; the desktop opens the menu.
  f.m_settings.Preset("reconnect", "0");
  // The preset goes past the client, which learns of it only by reading the setting again when
  // this message arrives.
  f.Post(WM_TRAY_MENU_OPENING, 0);
  expectPublished(false, false);
  // The desktop draws this menu, so the client must not open one itself.
  EXPECT_TRUE(f.m_window.TrackedMenus().empty());
}

TEST(SessionStateTest, TrayCommandsAboutAndExit) {
  CClientFixture f;
  f.Post(WM_COMMAND, ID_TRAY_ABOUT);
  f.Post(WM_COMMAND, ID_TRAY_EXIT);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_window.AboutDialogCount(), 1);
  const auto log = f.m_queue.DispatchLog();
  ASSERT_FALSE(log.empty());
  // Exit does not end the client directly but goes through WM_CLOSE, which must be the last
  // message handled.
  EXPECT_EQ(log.back().nMsg, WM_CLOSE);
}

}  // namespace
