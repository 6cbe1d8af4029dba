/*
 * Drives the client dialog through a CClientFixture and checks two tray options by their effects
 * on test doubles. A test presets a setting, sends or posts a window message, lets the queue
 * settle, and then looks at the window, the notifications or the dialog's record. Settle() has to
 * come before such checks, as the work may still be queued. Each table row gets a fixture of its
 * own, so no state is carried over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/desktop_options.h"
#include "shell/web_mediator.h"
#include "support/client/client_fixture.h"

// Desktop notifications in place of popups, and closing into the tray: both
// off unless chosen, both read from the settings when they are needed.

namespace {

using DesktopOptionsTest = ::testing::Test;

// The text travels as a bare pointer, so it has to be sent and not posted: a posted message could
// be handled after strText is gone.
void SendMessage(CClientFixture& f, uintptr_t nKind, const std::string& strText) {
  f.m_queue.Send(WM_SHOW_MESSAGE, nKind, reinterpret_cast<intptr_t>(strText.c_str()));
}

// Looks at the menu in the dialog's record, not at one that was opened. A missing item fails the
// test and counts as unchecked.
bool CheckItem(CClientFixture& f, int nCommandId) {
  const CTrayMenuItem* pItem = f.Dlg().Record().m_menuTray.Find(nCommandId);
  EXPECT_NE(pItem, nullptr) << nCommandId;
  return pItem != nullptr && pItem->bChecked;
}

// Three things must hold together for the window to hide: the setting is exactly "1", the tray
// icon is shown and the close came from the window. Each other row breaks one of them; "yes" does
// not count as on.
TEST(DesktopOptionsTest, CloseBoxAndEscapeHideIntoAShownTrayOnlyWithTheOptionOn) {
  struct CRow {
    const char* pszSetting;  // nullptr: never stored
    bool bTrayShown;
    uintptr_t wParam;
    bool bKept;
  };
  for (const CRow& row : std::vector<CRow>{
           {"1", true, CLOSE_FROM_WINDOW, true},
           {"1", false, CLOSE_FROM_WINDOW, false},  // no way back to the window
           {"0", true, CLOSE_FROM_WINDOW, false},
           {nullptr, true, CLOSE_FROM_WINDOW, false},
           {"yes", true, CLOSE_FROM_WINDOW, false},
           {"1", true, 0, false},  // Exit, a capture failure, the update
       }) {
    SCOPED_TRACE(std::string(row.pszSetting ? row.pszSetting : "none") + " " +
                 std::to_string(row.bTrayShown) + " " + std::to_string(row.wParam));
    CClientFixture f;
    if (row.pszSetting) f.m_settings.Preset(CLOSE_TO_TRAY_SETTING, row.pszSetting);
    f.m_window.SetTrayShown(row.bTrayShown);
    f.SetUpRecord().m_nUid = 4711;
    f.m_window.Show(ShowState::Normal);
    const intptr_t nAnswer = f.m_queue.Send(WM_CLOSE, row.wParam, 0);
    ASSERT_TRUE(f.Settle());
    // The answer and the window must agree: CLOSE_KEPT goes with a hidden window, and any other
    // answer leaves it as it was.
    EXPECT_EQ(nAnswer == CLOSE_KEPT, row.bKept);
    EXPECT_EQ(f.m_window.CurrentShowState(), row.bKept ? ShowState::Hidden : ShowState::Normal);
    // The session stays either way until the destroy routine.
    EXPECT_EQ(f.Dlg().Record().m_nUid, 4711);
  }
}

TEST(DesktopOptionsTest, ExitClosesTheProgramWhateverTheOption) {
  CClientFixture f;
  f.m_settings.Preset(CLOSE_TO_TRAY_SETTING, "1");
  f.Post(WM_COMMAND, ID_TRAY_EXIT);
  ASSERT_TRUE(f.Settle());
  const auto log = f.m_queue.DispatchLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().nMsg, WM_CLOSE);
  // With CLOSE_FROM_WINDOW the preset option could hide the window and the program would keep
  // running; the last row of the table above shows that any other close gets through.
  EXPECT_NE(log.back().wParam, CLOSE_FROM_WINDOW);
}

// A message goes to exactly one place: a notification without a chime, or a popup with one. With
// the option on but no server available, the connection is still started and the popup is the
// fallback.
TEST(DesktopOptionsTest, MessagesBecomeNotificationsOnlyWhenChosenAndAServerIsThere) {
  struct CRow {
    const char* pszSetting;
    bool bAvailable;
    bool bNotified;
  };
  for (const CRow& row : std::vector<CRow>{
           {"1", true, true}, {"1", false, false}, {"0", true, false}, {nullptr, true, false}}) {
    SCOPED_TRACE(std::string(row.pszSetting ? row.pszSetting : "none") + " " +
                 std::to_string(row.bAvailable));
    CClientFixture f;
    if (row.pszSetting) f.m_settings.Preset(NOTIFICATIONS_SETTING, row.pszSetting);
    f.m_notifications.SetAvailable(row.bAvailable);
    SendMessage(f, 2, "Your are offline.\r\nTime out.");
    ASSERT_TRUE(f.Settle());
    if (row.bNotified) {
      ASSERT_EQ(f.m_notifications.Shown().size(), 1u);
      // The \r\n of the message arrives as a plain \n.
      EXPECT_EQ(f.m_notifications.Shown()[0].strText, "Your are offline.\nTime out.");
      EXPECT_FALSE(f.m_notifications.Shown()[0].bDefaultAction);
      // The server plays its own sound.
      EXPECT_EQ(f.m_window.ChimeCount(), 0);
      EXPECT_TRUE(f.m_window.Popups().empty());
    } else {
      EXPECT_TRUE(f.m_notifications.Shown().empty());
      ASSERT_EQ(f.m_window.Popups().size(), 1u);
      EXPECT_EQ(f.m_window.ChimeCount(), 1);
    }
    // Connected to the server only for a user who chose it.
    EXPECT_EQ(f.m_notifications.IsStarted(), row.pszSetting && std::string(row.pszSetting) == "1");
  }
}

// The default action belongs to messages that take the client offline: 0x100 here and 0 in the
// next test carry it, while 2 above does not.
TEST(DesktopOptionsTest, KindZeroGoesOfflineAndItsNotificationsActionShowsTheWindow) {
  CClientFixture f;
  f.m_settings.Preset(NOTIFICATIONS_SETTING, "1");
  f.SetUpRecord().m_nUid = 4711;
  f.m_window.Show(ShowState::Hidden);
  SendMessage(f, 0x100, "Your are offline.");
  ASSERT_TRUE(f.Settle());
  ASSERT_EQ(f.m_notifications.Shown().size(), 1u);
  EXPECT_TRUE(f.m_notifications.Shown()[0].bDefaultAction);
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  // The notification alone must not bring the window up; only its action does.
  EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Hidden);

  ASSERT_TRUE(f.m_notifications.FireActivated());
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Normal);
}

TEST(DesktopOptionsTest, AFloodIsJoinedIntoTheNewestNotificationAsIntoAPopup) {
  CClientFixture f;
  f.m_settings.Preset(NOTIFICATIONS_SETTING, "1");
  // Sends m0 to m9, as POPUP_BURST is 8 going by the text expected below. The first eight get a
  // notification each, then m8 and m9 are joined into the eighth, giving "m7\nm8\nm9". Another
  // burst size needs another expected text.
  for (int i = 0; i < POPUP_BURST + 2; ++i) SendMessage(f, 2, "m" + std::to_string(i));
  ASSERT_TRUE(f.Settle());
  const auto shown = f.m_notifications.Shown();
  ASSERT_EQ(shown.size(), static_cast<size_t>(POPUP_BURST));
  EXPECT_EQ(shown.back().strText, "m7\nm8\nm9");
  // Closed by the user: the next message of that second opens a new one.
  f.m_notifications.Close();
  SendMessage(f, 0, "m10");
  ASSERT_TRUE(f.Settle());
  // Shown() still counts the closed notification, so the new one makes nine.
  ASSERT_EQ(f.m_notifications.Shown().size(), static_cast<size_t>(POPUP_BURST + 1));
  EXPECT_TRUE(f.m_notifications.Shown().back().bDefaultAction);
}

TEST(DesktopOptionsTest, ANotificationThatFailedComesUpAsAPopupAfterAll) {
  CClientFixture f;
  f.m_settings.Preset(NOTIFICATIONS_SETTING, "1");
  SendMessage(f, 0, "Your are offline.");  // starts the notifications
  ASSERT_TRUE(f.Settle());
  // The flag passed with the failure comes out as the popup's bRestoreMain, so the popup can still
  // lead back to the main window.
  ASSERT_TRUE(f.m_notifications.FireFailed("Your are offline.", true));
  ASSERT_TRUE(f.m_notifications.FireFailed("second", false));
  ASSERT_TRUE(f.Settle());
  const auto popups = f.m_window.Popups();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].strText, "Your are offline.");
  EXPECT_TRUE(popups[0].bRestoreMain);
  EXPECT_EQ(popups[1].strText, "second");
  EXPECT_FALSE(popups[1].bRestoreMain);
  // One chime for each popup; the first message went out as a notification and made no sound here.
  EXPECT_EQ(f.m_window.ChimeCount(), 2);
}

// A setting that was never stored counts as off, so the first command stores "1" and the second
// "0".
TEST(DesktopOptionsTest, TrayCheckItemsTurnTheSettingsOverAndFollowThemWhenTheMenuOpens) {
  for (const auto& [nCommandId, pszName] :
       std::vector<std::pair<int, const char*>>{{ID_TRAY_NOTIFICATIONS, NOTIFICATIONS_SETTING},
                                                {ID_TRAY_CLOSE_TO_TRAY, CLOSE_TO_TRAY_SETTING}}) {
    SCOPED_TRACE(pszName);
    CClientFixture f;
    EXPECT_FALSE(CheckItem(f, nCommandId));
    f.Post(WM_COMMAND, static_cast<uintptr_t>(nCommandId));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.m_settings.Value(pszName), "1");
    EXPECT_TRUE(CheckItem(f, nCommandId));
    f.Post(WM_COMMAND, static_cast<uintptr_t>(nCommandId));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.m_settings.Value(pszName), "0");
    EXPECT_FALSE(CheckItem(f, nCommandId));

    // Changed by a later start with its switch: the menu shows it.
    f.m_settings.Preset(pszName, "1");
    f.m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_RBUTTONDOWN);
    ASSERT_TRUE(f.Settle());
    const std::vector<CTrayMenu> menus = f.m_window.TrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    const CTrayMenuItem* pItem = menus[0].Find(nCommandId);
    ASSERT_NE(pItem, nullptr);
    EXPECT_TRUE(pItem->bCheckable);
    EXPECT_TRUE(pItem->bChecked);
  }
}

// Choosing the option in a running client connects at once, while a stored choice waits for
// AfterFirstPaint().
TEST(DesktopOptionsTest, TurningNotificationsOnConnectsToTheServer) {
  CClientFixture f;
  f.OnWindowThread([&] {
    f.Dlg().OnInitDialog();
    f.Dlg().AfterFirstPaint();
  });
  EXPECT_FALSE(f.m_notifications.IsStarted());
  f.Post(WM_COMMAND, ID_TRAY_NOTIFICATIONS);
  ASSERT_TRUE(f.Settle());
  EXPECT_TRUE(f.m_notifications.IsStarted());

  CClientFixture chosen;
  chosen.m_settings.Preset(NOTIFICATIONS_SETTING, "1");
  chosen.OnWindowThread([&] { chosen.Dlg().OnInitDialog(); });
  // Not before the window has shown.
  EXPECT_FALSE(chosen.m_notifications.IsStarted());
  chosen.OnWindowThread([&] { chosen.Dlg().AfterFirstPaint(); });
  EXPECT_TRUE(chosen.m_notifications.IsStarted());
}

TEST(DesktopOptionsTest, AnOpenerThatFindsNoBrowserAfterItsStartIsToldInTheBox) {
  CClientFixture f;
  ASSERT_TRUE(f.m_urlOpener.FailLater());
  // The failure is reported after the opener has started, so the box has to be waited for.
  ASSERT_TRUE(f.m_window.WaitForMessageBoxes(1));
  EXPECT_EQ(f.m_window.MessageBoxes()[0].strText, NO_BROWSER_TEXT);
}

}  // namespace
