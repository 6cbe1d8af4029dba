/*
 * Drives the client's session record on a real Qt window and message queue, with test doubles for
 * the clock, settings and other platform services, and real UDP sockets on loopback. Tests act as
 * a user or a server would, through clicks, tray signals, posted messages and datagrams, then read
 * the widgets, tray and record. Much of the work happens in the event loop or on a worker, so
 * results are mostly waited for. Menus and modal boxes are answered by a callback that has to be
 * registered before they open.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "gui_test_support.h"
#include "http/scripted_http_server.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "support/platform/test_network_info.h"
#include "support/platform/test_network_watch.h"

namespace {

// ExpectLook wants these enabled while offline and disabled while online, the reverse of
// IDC_LOGOUT and IDC_ONLINE_STATUS.
const std::vector<int> INPUT_ITEMS = {IDC_SERVER_IP, IDC_USERNAME,      IDC_PASSWORD,
                                      IDC_DROP,      IDC_SAVE_PASSWORD, IDC_LOGIN};

// The session record driven on the real Qt window and queue, the way the
// application wires them.
class ClientWindowTest : public ::testing::Test {
 protected:
  ClientWindowTest()
      : m_clock(TEST_NOW),
        m_dlg(
            CPlatform{m_window, m_queue, m_clock, m_settings, m_udp, m_urlOpener, m_statusPage,
                      m_adapter, m_topLevelWindows, m_guardHelper, m_networkWatch, m_sessionWatch},
            CClientFixture::TestBuildSettings()) {
    // The queue knows its receiver before OnCreate runs, so a message posted during creation
    // already has somewhere to go.
    m_queue.Attach(m_dlg);
    // The handler only counts, so a test can see a close request while the window stays up.
    m_queue.SetCloseHandler([this] { ++m_nCloses; });
    m_dlg.OnCreate();
  }
  // Runs before any member is destroyed, so OnDestroy still finds the window and the queue it
  // works with.
  ~ClientWindowTest() override {
    m_dlg.OnDestroy();
    m_window.Shutdown();
    m_queue.Shutdown();
  }

  // Widgets are found by object name built from the resource id: 1014 gives "item1014".
  template <typename T>
  T* Item(int nId) {
    return Child<T>(m_window.Widget(), QStringLiteral("item%1").arg(nId));
  }
  // Looked up afresh on each call, and null when the window has no tray icon, which the destroy
  // test relies on.
  QSystemTrayIcon* Tray() { return m_window.Widget().findChild<QSystemTrayIcon*>(); }

  // Right-clicks the tray icon and reads the menu that comes up.
  std::map<QString, bool> TrayMenuStates() {
    // Keyed by the item's text, so actions with equal texts count once in size(). Looking up a
    // missing text with at() throws and fails the test.
    std::map<QString, bool> states;
    ActOnNextPopup([&](QWidget& popup) {
      for (QAction* pAction : popup.actions()) states[pAction->text()] = pAction->isEnabled();
      popup.close();
    });
    emit Tray()->activated(QSystemTrayIcon::Context);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(WaitUntil([&] { return !states.empty(); }));
    return states;
  }

  void ExpectLook(bool bOnline) {
    for (int nId : INPUT_ITEMS) EXPECT_EQ(Item<QWidget>(nId)->isEnabled(), !bOnline) << nId;
    for (int nId : {IDC_LOGOUT, IDC_ONLINE_STATUS})
      EXPECT_EQ(Item<QWidget>(nId)->isEnabled(), bOnline) << nId;
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_NE(Tray(), nullptr);
    EXPECT_EQ(Tray()->property("iconGroup").toInt(), bOnline ? IDI_ONLINE : IDI_OFFLINE);
    EXPECT_EQ(Tray()->toolTip(),
              bOnline ? "Quorvel Client,Connected." : "Quorvel Client,Not connected.");
    const std::map<QString, bool> states = TrayMenuStates();
    for (const char* pszItem : {"Self-service", "Online status", "Logout"})
      EXPECT_EQ(states.at(pszItem), bOnline) << pszItem;
    EXPECT_EQ(states.at("Login"), !bOnline);
    for (const char* pszItem : {"Clear password", "Check for updates", "About", "Exit"})
      EXPECT_TRUE(states.at(pszItem)) << pszItem;
  }

  CTestClock m_clock;
  CTestSettingsStore m_settings;
  CLoopbackUdpSockets m_udp;
  CTestUrlOpener m_urlOpener;
  CTestStatusPage m_statusPage;
  const std::vector<unsigned char> m_mac = {0x00, 0x16, 0x3e, 0x12, 0x34, 0x56};
  // Takes the address of m_mac, which therefore has to be declared above it. In the same way m_dlg
  // comes last: it is built after all that CPlatform hands it and destroyed before them.
  CTestNetworkInfo m_adapter = CTestNetworkInfo::WithPermanentAddress(&m_mac);
  CTestTopLevelWindows m_topLevelWindows;
  CTestGuardHelper m_guardHelper;
  CTestNetworkWatch m_networkWatch;
  CTestSessionWatch m_sessionWatch;
  CQtMessageQueue m_queue;
  CQtWindow m_window{m_queue};
  CClientDlg m_dlg;
  int m_nCloses = 0;
};

TEST_F(ClientWindowTest, InitialisationFillsTheWindowFromTheSettings) {
  m_settings.Preset("ip", "10.0.0.1");
  m_settings.Preset("uname", "alice");
  m_settings.Preset("drop", "1");
  m_dlg.OnInitDialog();
  m_dlg.AfterFirstPaint();
  EXPECT_EQ(Item<QLineEdit>(IDC_SERVER_IP)->text(), "10.0.0.1");
  EXPECT_EQ(Item<QLineEdit>(IDC_USERNAME)->text(), "alice");
  EXPECT_TRUE(Item<QCheckBox>(IDC_DROP)->isChecked());
  // No password setting was preset, so this box has to stay clear while the drop box is checked.
  EXPECT_FALSE(Item<QCheckBox>(IDC_SAVE_PASSWORD)->isChecked());
  EXPECT_EQ(Item<QLabel>(IDC_VERSION)->text(), "Version V13");
  EXPECT_EQ(Item<QLineEdit>(IDC_SERVER_IP)->maxLength(), 30);
  EXPECT_EQ(Item<QLineEdit>(IDC_USERNAME)->maxLength(), 16);
  EXPECT_EQ(Item<QLineEdit>(IDC_PASSWORD)->maxLength(), 16);
}

// The state after creation is not the one ExpectLook(false) describes: Login is still grayed and
// the tooltip is worded differently until an offline transition has run.
TEST_F(ClientWindowTest, CreationShowsTheOfflineTrayWithLoginGrayed) {
  ASSERT_NE(Tray(), nullptr);
  EXPECT_EQ(Tray()->toolTip(), "Quorvel, Not connected.");
  EXPECT_EQ(Tray()->property("iconGroup").toInt(), IDI_OFFLINE);
  const std::map<QString, bool> states = TrayMenuStates();
  ASSERT_EQ(states.size(), 11u);
  for (const char* pszItem : {"Self-service", "Online status", "Logout", "Login"})
    EXPECT_FALSE(states.at(pszItem)) << pszItem;
}

TEST_F(ClientWindowTest, BothTransitionsRedrawControlsTrayAndMenu) {
  m_dlg.OnInitDialog();
  m_dlg.AfterFirstPaint();
  CClientDlgAccess::Record(m_dlg).m_nUid = 4711;
  // The first parameter selects the transition, 1 for online and 0 for offline. The message is
  // only queued, so the change shows once the event loop has run.
  m_queue.Post(WM_SESSION_STATE, 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return Item<QWidget>(IDC_LOGOUT)->isEnabled(); }));
  ExpectLook(true);
  // The account display runs on a worker and ends with the time text.
  ASSERT_TRUE(WaitUntil([&] { return m_window.GetItemText(IDC_TIME) == "No limit"; }));
  EXPECT_EQ(m_window.GetItemText(IDC_TRAFFIC), "No Limit");
  // Not in heartbeat mode: no share checks, so the windows were never asked.
  EXPECT_TRUE(m_topLevelWindows.Asked().empty());

  // A running time text is put in, so that the empty label checked below shows that going offline
  // clears it.
  m_window.SetItemText(IDC_TIME, "1小时0分0秒");
  m_queue.Post(WM_SESSION_STATE, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Item<QWidget>(IDC_LOGOUT)->isEnabled(); }));
  ExpectLook(false);
  for (int nId : {IDC_TIME, IDC_CHECKOUT, IDC_TRAFFIC})
    EXPECT_EQ(Item<QLabel>(nId)->text(), "") << nId;
  EXPECT_EQ(m_dlg.Record().m_nUid, -1);
}

TEST_F(ClientWindowTest, LeftClickOnTheTrayShowsAHiddenWindow) {
  m_window.Show(ShowState::Hidden);
  emit Tray()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(WaitUntil([&] { return m_window.Widget().isVisible(); }));
  EXPECT_FALSE(m_window.Widget().isMinimized());
}

TEST_F(ClientWindowTest, LogoutButtonAsksFirstAndNoChangesNothing) {
  CClientDlgAccess::Record(m_dlg).m_nUid = 4711;
  m_queue.Post(WM_SESSION_STATE, 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return Item<QWidget>(IDC_LOGOUT)->isEnabled(); }));
  QString strQuestion, strCaption;
  // The answer is given while the box is up. The texts are read before the click, and the caption,
  // empty until then, tells the wait below that the box has appeared.
  ActOnNextModal([&](QWidget& modal) {
    auto& box = static_cast<QMessageBox&>(modal);
    strQuestion = box.text();
    strCaption = box.windowTitle();
    box.button(QMessageBox::No)->click();
  });
  QTest::mouseClick(Item<QWidget>(IDC_LOGOUT), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !strCaption.isEmpty(); }));
  EXPECT_EQ(strQuestion, "Are you want offline and Logout?");
  EXPECT_EQ(strCaption, "Notes");
  // Nothing happening cannot be waited for, so a logout started by mistake gets 50 ms to show
  // itself.
  QTest::qWait(50);
  EXPECT_TRUE(Item<QWidget>(IDC_LOGOUT)->isEnabled());
  EXPECT_EQ(m_dlg.Record().m_nUid, 4711);
  CClientDlgAccess::Record(m_dlg).m_nUid = -1;  // no portal to log out from at the end
}

TEST_F(ClientWindowTest, TrayExitReachesTheCloseHandler) {
  ActOnNextPopup([&](QWidget& popup) {
    auto& menu = static_cast<QMenu&>(popup);
    // The item is made active and then chosen with Return, so the command takes the menu's own
    // path and not a direct call of the action.
    menu.setActiveAction(menu.findChild<QAction*>("command32771"));
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  emit Tray()->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(WaitUntil([&] { return m_nCloses == 1; }));
}

// The listener on loopback, fed from the server's address for twelve
// seconds of the clock: one popup a second after the first burst, in the
// same widgets, and the popup of kind 0 stands to the end.
TEST_F(ClientWindowTest, AFloodFromTheServerBuildsNoPopupsAndKeepsTheWayBack) {
  // The socket below binds to this same address, so its datagrams come from the configured server.
  // Linux accepts any 127/8 address on loopback without setup.
  m_settings.Preset("ip", "127.0.93.1");
  m_dlg.OnInitDialog();
  m_dlg.AfterFirstPaint();
  const uint16_t nPort = m_udp.WaitForBoundPort();
  ASSERT_NE(nPort, 0);
  auto server = CLinuxUdpSocket::Create();
  ASSERT_TRUE(server && server->BindTo(inet_addr("127.0.93.1"), 0));
  // Collects the popups anew each time, hidden ones included, so one built in addition would raise
  // the count.
  const auto Popups = [] {
    QList<CMessageDlg*> popups;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
      if (auto* pPopup = dynamic_cast<CMessageDlg*>(pWidget)) popups << pPopup;
    return popups;
  };
  const auto Text = [](CMessageDlg& popup) {
    return Child<QPlainTextEdit>(popup, "item1022")->toPlainText();
  };
  // Each handled before the next: a popup ends with what it shows.
  const auto SendAndWait = [&](const std::string& strPayload, const QString& strShown) {
    // An ASSERT in a lambda leaves only the lambda; the failure is recorded but the test carries
    // on.
    ASSERT_TRUE(
        server->SendTo(inet_addr("127.0.0.1"), nPort, strPayload.data(), strPayload.size()));
    // Compares the end only, since a popup can hold several notices, one per line.
    ASSERT_TRUE(WaitUntil([&] {
      for (CMessageDlg* pPopup : Popups())
        if (Text(*pPopup).endsWith(strShown)) return true;
      return false;
    })) << strPayload;
  };
  const auto Notice = [&](const QString& strText) {
    SendAndWait("2&" + strText.toStdString(), strText);
  };

  SendAndWait("0&timeout_error", "Your are offline.\nTime out.");
  QPointer<CMessageDlg> pWayBack;
  // Only one popup exists yet, so the loop picks that one. The QPointer turns null if the popup is
  // deleted.
  for (CMessageDlg* pPopup : Popups()) pWayBack = pPopup;
  ASSERT_TRUE(pWayBack);
  // Starts at 2 because the offline popup already takes the first of the MAX_MESSAGE_POPUPS
  // places.
  for (size_t i = 2; i <= MAX_MESSAGE_POPUPS; ++i) Notice(QStringLiteral("burst%1").arg(i));
  QList<QPointer<CMessageDlg>> standing;
  for (CMessageDlg* pPopup : Popups()) standing << pPopup;
  ASSERT_EQ(static_cast<size_t>(standing.size()), MAX_MESSAGE_POPUPS);

  for (int nSecond = 1; nSecond <= 12; ++nSecond) {
    m_clock.Advance(1);
    // The first notice of a second starts a popup's text and the next two are added to it, so
    // second 12 ends as "s12m1\ns12m2\ns12m3".
    for (int i = 1; i <= 3; ++i) Notice(QStringLiteral("s%1m%2").arg(nSecond).arg(i));
  }
  // A null pointer here would mean that a popup was deleted and rebuilt instead of reused.
  for (const QPointer<CMessageDlg>& pPopup : standing) ASSERT_FALSE(pPopup.isNull());
  EXPECT_EQ(static_cast<size_t>(Popups().size()), MAX_MESSAGE_POPUPS);
  // None of the 36 later notices may have taken over this popup: its flag and its text are as at
  // the start.
  EXPECT_EQ(pWayBack->m_bRestoreMain, 1);
  EXPECT_EQ(Text(*pWayBack), "Your are offline.\nTime out.");
  bool bNewestFound = false;
  for (CMessageDlg* pPopup : Popups()) bNewestFound |= Text(*pPopup) == "s12m1\ns12m2\ns12m3";
  EXPECT_TRUE(bNewestFound);
}

// The Login button and the tray's Login item cancel the login that they
// started, for as long as it runs; a silent portal holds it meanwhile.
TEST_F(ClientWindowTest, TheLoginButtonReadsCancelWhileTheLoginRuns) {
  CScriptedHttpServer silent("127.0.94.1", 3333);
  ASSERT_TRUE(silent.Start());
  silent.Script(CScriptedResponse::Fault(CScriptedResponse::EFault::NEVER_ANSWER));
  // The fields are filled by hand, as this test does not run OnInitDialog to load them from the
  // settings.
  Item<QLineEdit>(IDC_SERVER_IP)->setText("127.0.94.1");
  Item<QLineEdit>(IDC_USERNAME)->setText("alice");
  Item<QLineEdit>(IDC_PASSWORD)->setText("secret");
  auto* pLogin = Item<QPushButton>(IDC_LOGIN);
  EXPECT_EQ(pLogin->text(), "Login");

  QTest::mouseClick(pLogin, Qt::LeftButton);
  // Waited for in the event loop, which is the window thread's.
  ASSERT_TRUE(WaitUntil([&] { return silent.Requests().size() == 1; }));
  EXPECT_EQ(pLogin->text(), "Cancel");
  EXPECT_TRUE(pLogin->isEnabled());
  EXPECT_EQ(Item<QLabel>(IDC_TIME)->text(), "Is login,Please Waiting...");
  std::map<QString, bool> states = TrayMenuStates();
  ASSERT_EQ(states.count("Cancel login"), 1u);
  EXPECT_TRUE(states.at("Cancel login"));

  // The same button now cancels. The portal never answers, so the return to "Login" comes from
  // this click and not from a reply.
  QTest::mouseClick(pLogin, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return pLogin->text() == "Login"; }));
  EXPECT_TRUE(pLogin->isEnabled());
  EXPECT_EQ(Item<QLabel>(IDC_TIME)->text(), "Login cancelled.");
  states = TrayMenuStates();
  ASSERT_EQ(states.count("Login"), 1u);
  // Grayed as before the login: there was no offline transition yet.
  EXPECT_FALSE(states.at("Login"));
  EXPECT_EQ(Tray()->toolTip(), "Quorvel, Not connected.");
  EXPECT_EQ(m_dlg.Record().m_nUid, -1);
}

TEST_F(ClientWindowTest, DestroyRemovesTheTrayIcon) {
  // The fixture's destructor calls OnDestroy again after this, so a second call has to be
  // harmless.
  m_dlg.OnDestroy();
  EXPECT_EQ(Tray(), nullptr);
}

}  // namespace
