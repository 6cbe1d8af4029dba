/*
 * Drives a real Qt main window with synthetic keys, clicks and direct calls, and checks both its
 * widgets and the messages it sends out. A recording procedure is attached to a message queue and
 * the window is built on that queue, so a button press travels from widget to queue to recorder.
 * Posted messages arrive later, which is why the tests wait for them before comparing. Calls that
 * block on a modal box or a popup menu need their reaction set up beforehand.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <atomic>
#include <thread>

#include "gui_test_support.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/tray_menu.h"

namespace {

// The members are declared in the order they depend on each other. C++ destroys them in reverse,
// so the window goes before the queue it refers to, and the queue before the recorder.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() { m_queue.Attach(m_proc); }
  // The window is shut down first, while the queue it was built on still works; the queue follows
  // before any member is destroyed.
  ~MainWindowTest() override {
    m_window.Shutdown();
    m_queue.Shutdown();
  }

  QWidget& Dialog() { return m_window.Widget(); }
  // Controls are found by object name, made of "item" and the decimal resource id: id 1000 is
  // looked up as "item1000". The tab order test spells out the same names.
  template <typename T>
  T* Item(int nId) {
    return Child<T>(Dialog(), QStringLiteral("item%1").arg(nId));
  }
  // Keyboard tests need an active window, since QApplication::focusWidget() is null while no
  // window of the program has the focus. Windows are activated asynchronously, hence the wait.
  void ShowActive() {
    m_window.Show(ShowState::Normal);
    Dialog().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog(), WAIT_MS));
  }
  // Gives the wParam of each WM_COMMAND in order of arrival. Other messages are left out, so a
  // test can compare the whole list without caring what else the window sent.
  std::vector<uintptr_t> Commands() const {
    std::vector<uintptr_t> commands;
    for (const auto& message : m_proc.Messages())
      if (message.nMsg == WM_COMMAND) commands.push_back(message.wParam);
    return commands;
  }

  CRecordingProc m_proc;
  CQtMessageQueue m_queue;
  CQtWindow m_window{m_queue};
};

TEST_F(MainWindowTest, LooksAsTheMainWindowShould) {
  QWidget& dialog = Dialog();
  EXPECT_EQ(dialog.windowTitle(), "Quorvel");
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(200, 220, 255));
  EXPECT_TRUE(dialog.autoFillBackground());
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(dialog.windowIcon().isNull());
  // The Song face or one of the CJK fonts that stand in for it.
  const QString strFamily = QFontInfo(dialog.font()).family();
  // QFontInfo tells which font was really matched, while families() lists those asked for. The
  // check fails if Qt had to fall back to a face outside the list.
  EXPECT_TRUE(dialog.font().families().contains(strFamily)) << strFamily.toStdString();
}

TEST_F(MainWindowTest, ControlsHaveTheirKindsTextsAndInitialStates) {
  for (int nId : {IDC_SERVER_IP, IDC_USERNAME, IDC_PASSWORD}) {
    // ASSERT stops the test before the next line would dereference a null pointer; the id is
    // printed to tell which control is missing.
    ASSERT_NE(Item<QLineEdit>(nId), nullptr) << nId;
    EXPECT_TRUE(Item<QLineEdit>(nId)->text().isEmpty());
  }
  EXPECT_EQ(Item<QLineEdit>(IDC_PASSWORD)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Item<QLineEdit>(IDC_USERNAME)->echoMode(), QLineEdit::Normal);

  const std::vector<std::tuple<int, const char*, bool>> BUTTONS = {
      {IDC_LOGIN, "Login", true},
      {IDC_ONLINE_STATUS, "Online status", false},
      {IDC_LOGOUT, "Logout", false}};
  for (const auto& [nId, pszText, bEnabled] : BUTTONS) {
    auto* pButton = Item<QPushButton>(nId);
    ASSERT_NE(pButton, nullptr) << nId;
    EXPECT_EQ(pButton->text(), pszText);
    EXPECT_EQ(pButton->isEnabled(), bEnabled) << nId;
    // Exactly the login button may be the default one, because Enter pressed in a text field goes
    // to the default button.
    EXPECT_EQ(pButton->isDefault(), nId == IDC_LOGIN) << nId;
  }
  EXPECT_EQ(Item<QCheckBox>(IDC_DROP)->text(), "Only free resources visit");
  EXPECT_EQ(Item<QCheckBox>(IDC_SAVE_PASSWORD)->text(), "Save password");
  for (int nId : {IDC_DROP, IDC_SAVE_PASSWORD}) EXPECT_FALSE(Item<QCheckBox>(nId)->isChecked());
  for (int nId : {IDC_TIME, IDC_TRAFFIC, IDC_CHECKOUT})
    EXPECT_EQ(Item<QLabel>(nId)->text(), "----") << nId;
  // Masked rather than compared, since the alignment may also hold a vertical flag.
  EXPECT_TRUE(Item<QLabel>(IDC_VERSION)->alignment() & Qt::AlignRight);

  QStringList labels;
  // Labels whose names start with "static" are the fixed captions. The filter drops the value
  // labels such as IDC_TIME, and comparing lists checks the order of the captions as well as their
  // texts.
  for (auto* pLabel : Dialog().findChildren<QLabel*>())
    if (pLabel->objectName().startsWith("static")) labels << pLabel->text();
  EXPECT_EQ(labels, QStringList({"Server IP", "Username", "Password", "Time available",
                                 "Traffic available", "Checkout day"}));
  ASSERT_NE(Dialog().findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(Dialog().findChild<QGroupBox*>()->title(), "Status");
}

TEST_F(MainWindowTest, GeometryComesFromDialogUnitsOfTheDialogFont) {
  // The units are measured from the dialog's own font, so the expected rectangles below follow
  // whichever face was matched.
  const CDialogBaseUnits units = CDialogBaseUnits::FromFont(Dialog().font());
  ASSERT_GT(units.nCx, 0);
  ASSERT_GT(units.nCy, 0);
  // This line alone would pass with any font; the fixed pixel size after it pins the metrics. A
  // dialog unit is a quarter of the base width and an eighth of the base height, so 312 x 285 fits
  // a base of 6 by 12: 208 * 6 / 4 = 312 and 190 * 12 / 8 = 285.
  EXPECT_EQ(Dialog().size(), units.ToPixels(208, 190));
  // 208 x 190 dialog units of 9-point Song, whichever face stands in.
  EXPECT_EQ(Dialog().size(), QSize(312, 285));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(Dialog().minimumSize(), Dialog().maximumSize());
  // Each place is x, y, width and height in dialog units, not two corners.
  const std::vector<std::pair<int, CRectDu>> PLACES = {{IDC_SERVER_IP, {57, 13, 71, 13}},
                                                       {IDC_LOGIN, {11, 98, 43, 17}},
                                                       {IDC_LOGOUT, {142, 98, 43, 17}},
                                                       {IDC_SAVE_PASSWORD, {131, 79, 67, 13}}};
  for (const auto& [nId, rect] : PLACES)
    EXPECT_EQ(Item<QWidget>(nId)->geometry(), units.ToPixels(rect)) << nId;
  // A label may have grown by what its font's line lacks in the template's
  // place; it still covers that place.
  const QRect version = Item<QWidget>(IDC_VERSION)->geometry();
  const QRect versionPlace = units.ToPixels(CRectDu{113, 177, 75, 10});
  EXPECT_TRUE(version.contains(versionPlace));
  EXPECT_EQ(version.width(), versionPlace.width());
  // The height is the larger of the place and one line of the font. At 1.5 pixels a unit the place
  // is 15 pixels high: a font line of 18 makes the label 18 high, while one of 12 leaves it at 15.
  EXPECT_EQ(version.height(),
            std::max(versionPlace.height(), Item<QWidget>(IDC_VERSION)->fontMetrics().height()));
}

TEST_F(MainWindowTest, ItemCallsReachTheControls) {
  // Non-ASCII text goes in and must come back as the same bytes, through an edit field here and
  // through a label below.
  m_window.SetItemText(IDC_USERNAME, "张三");
  EXPECT_EQ(Item<QLineEdit>(IDC_USERNAME)->text(), "张三");
  EXPECT_EQ(m_window.GetItemText(IDC_USERNAME), "张三");
  m_window.SetItemText(IDC_TIME, "1小时2分3秒");
  EXPECT_EQ(m_window.GetItemText(IDC_TIME), "1小时2分3秒");
  EXPECT_EQ(m_window.GetItemText(IDC_LOGIN), "Login");
  // An id without a control reads as an empty string instead of failing.
  EXPECT_EQ(m_window.GetItemText(4242), "");

  m_window.SetCheck(IDC_DROP, true);
  EXPECT_TRUE(m_window.GetCheck(IDC_DROP));
  EXPECT_FALSE(m_window.GetCheck(IDC_SAVE_PASSWORD));
  m_window.EnableItem(IDC_LOGOUT, true);
  EXPECT_TRUE(Item<QWidget>(IDC_LOGOUT)->isEnabled());

  // The limits hold for typing and for text set by the program.
  m_window.SetItemLimit(IDC_SERVER_IP, 30);
  m_window.SetItemLimit(IDC_USERNAME, 16);
  // Of the 40 characters typed, 30 stay and the rest are ignored.
  QTest::keyClicks(Item<QLineEdit>(IDC_SERVER_IP), QString(40, 'x'));
  EXPECT_EQ(m_window.GetItemText(IDC_SERVER_IP), std::string(30, 'x'));
  // A text that is too long is cut, not refused: 17 characters go in and the first 16 remain.
  m_window.SetItemText(IDC_USERNAME, std::string(17, 'u'));
  EXPECT_EQ(m_window.GetItemText(IDC_USERNAME), std::string(16, 'u'));
}

TEST_F(MainWindowTest, KeyboardUserTypesTabsAndPressesEnterToLogIn) {
  ShowActive();
  EXPECT_EQ(QApplication::focusWidget(), Item<QWidget>(IDC_SERVER_IP));
  // The focus widget is asked for anew at each step, because each Tab moves it to the next field.
  QTest::keyClicks(QApplication::focusWidget(), "10.0.0.1");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "alice");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "secret");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // The button posts its command, so it has not been recorded yet when keyClick returns.
  ASSERT_TRUE(m_proc.WaitForMessage(WM_COMMAND));
  // The braces make a list of one element, the login id. Parentheses would make a vector with that
  // many zeros.
  EXPECT_EQ(Commands(), std::vector<uintptr_t>{IDC_LOGIN});
  EXPECT_EQ(m_window.GetItemText(IDC_SERVER_IP), "10.0.0.1");
  EXPECT_EQ(m_window.GetItemText(IDC_USERNAME), "alice");
  EXPECT_EQ(m_window.GetItemText(IDC_PASSWORD), "secret");
}

TEST_F(MainWindowTest, TabOrderFollowsTheTemplateAndSkipsDisabledButtons) {
  ShowActive();
  std::vector<QString> order;
  // Seven steps cover the six controls that can take the focus and the return to the first. The
  // name is noted before each Tab, so the list starts with the control focused on opening.
  for (int i = 0; i < 7; ++i) {
    order.push_back(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<QString>{"item1000", "item1001", "item1002", "item1005", "item1006",
                                         "item1003", "item1000"}));
  m_window.EnableItem(IDC_ONLINE_STATUS, true);
  m_window.EnableItem(IDC_LOGOUT, true);
  // With both buttons enabled, Tab from the login button visits item1010 and item1004, where it
  // went straight back to item1000 before.
  m_window.SetFocusItem(IDC_LOGIN);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "item1010");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "item1004");
}

// The status line's long texts during a login read whole with the fallback
// font; a short text puts the line back in its place.
TEST_F(MainWindowTest, StatusLineTextsReadWhole) {
  auto* pLabel = Item<QLabel>(IDC_TIME);
  ASSERT_NE(pLabel, nullptr);
  // The place from the template is kept here to prove at the end that a short text restores it.
  const QRect home = pLabel->geometry();
  for (const char* pszText : {"Looking for Authentication servers now,Please Waiting....",
                              "Is login,Please Waiting...", "Failed to connect to server"}) {
    SCOPED_TRACE(pszText);
    m_window.SetItemText(IDC_TIME, pszText);
    // Measures the text wrapped at the label's present width. The height of 10000 is just room
    // enough not to limit the result, so the rectangle tells how many pixels the lines really
    // take.
    const QRect needed = pLabel->fontMetrics().boundingRect(QRect(0, 0, pLabel->width(), 10000),
                                                            Qt::TextWordWrap, pLabel->text());
    // Wrapping breaks between words, so a single word wider than the label would still stick out
    // here.
    EXPECT_LE(needed.width(), pLabel->width());
    EXPECT_LE(needed.height(), pLabel->height());
    // The label may grow for a long text, but not beyond the edge of the dialog.
    EXPECT_TRUE(Dialog().rect().contains(pLabel->geometry()));
  }
  m_window.SetItemText(IDC_TIME, "1小时0分0秒");
  EXPECT_EQ(pLabel->geometry(), home);
  EXPECT_FALSE(pLabel->wordWrap());
}

TEST_F(MainWindowTest, ButtonsPostTheirCommandsAndCheckBoxesOnlyToggle) {
  m_window.EnableItem(IDC_LOGOUT, true);
  m_window.EnableItem(IDC_ONLINE_STATUS, true);
  // The check box is clicked between the buttons, so a command from it would show up in the middle
  // of the list. Four clicks are to give three commands.
  for (int nId : {IDC_LOGOUT, IDC_DROP, IDC_ONLINE_STATUS, IDC_LOGIN})
    QTest::mouseClick(Item<QWidget>(nId), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Commands().size() == 3; }));
  EXPECT_EQ(Commands(), (std::vector<uintptr_t>{IDC_LOGOUT, IDC_ONLINE_STATUS, IDC_LOGIN}));
  EXPECT_TRUE(m_window.GetCheck(IDC_DROP));
}

TEST_F(MainWindowTest, CloseBoxAndEscapeAskTheApplicationToClose) {
  int nCloses = 0;
  m_queue.SetCloseHandler([&] { ++nCloses; });
  ShowActive();
  // Escape and the window's close request must take the same path; the counter is checked after
  // each so that neither can stand in for the other.
  QTest::keyClick(&Dialog(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return nCloses == 1; }));
  Dialog().close();
  ASSERT_TRUE(WaitUntil([&] { return nCloses == 2; }));
  // The window goes only with the program.
  EXPECT_TRUE(Dialog().isVisible());
  // The wParam marks the close as coming from the window itself, which the window procedure can
  // tell from a WM_CLOSE posted with 0.
  EXPECT_EQ(m_proc.Messages().back().nMsg, WM_CLOSE);
  EXPECT_EQ(m_proc.Messages().back().wParam, CLOSE_FROM_WINDOW);
}

// The offscreen platform shows no tray icons, as a desktop without a tray:
// a minimised window stays in the task bar, where it can be got back, and
// does not hide (under a tray, tests/e2e/e2e_tray.sh).
TEST_F(MainWindowTest, MinimisingWithoutAShownTrayKeepsTheWindowAndShowNormalBringsItBack) {
  ShowActive();
  m_window.AddTrayIcon(CTrayIconRecord{});
  // A precondition of the test rather than a result: with a tray present, hiding on minimise would
  // be the expected behaviour.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_FALSE(m_window.IsTrayIconShown());
  Dialog().showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return Dialog().isMinimized(); }));
  QTest::qWait(100);  // where the hide was queued, it would have run
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_TRUE(Dialog().isMinimized());
  m_window.Show(ShowState::Normal);
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_FALSE(Dialog().isMinimized());
  // Hiding on request still works, so the window stayed visible above because of the missing tray
  // and not because it cannot hide.
  m_window.Show(ShowState::Hidden);
  EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(MainWindowTest, WorkersReachTheControlsUntilTheWindowShutsDown) {
  std::atomic<bool> bDone = false;
  std::string strRead;
  // Calls from another thread are carried out by the window thread, so they finish while WaitUntil
  // below processes events. Joining at once would leave both threads waiting for each other.
  std::thread worker([&] {
    m_window.SetItemText(IDC_TRAFFIC, "12.500000M");
    m_window.EnableItem(IDC_LOGOUT, true);
    strRead = m_window.GetItemText(IDC_TRAFFIC);
    bDone = true;
  });
  const bool bFinished = WaitUntil([&] { return bDone.load(); });
  // The join stands before the assertion, because a failed ASSERT returns and destroying a thread
  // that is still joinable ends the process. It also makes strRead ready for reading here.
  worker.join();
  ASSERT_TRUE(bFinished);
  EXPECT_EQ(strRead, "12.500000M");
  EXPECT_EQ(Item<QLabel>(IDC_TRAFFIC)->text(), "12.500000M");
  EXPECT_TRUE(Item<QWidget>(IDC_LOGOUT)->isEnabled());

  // The window thread does not process events here: without the shutdown
  // this worker would wait for ever.
  m_window.Shutdown();
  // Starts as Yes, so the No found later must have come from the call.
  MessageBoxAnswer answer = MessageBoxAnswer::Yes;
  std::thread late([&] {
    m_window.SetItemText(IDC_TRAFFIC, "late");
    answer = m_window.MessageBox("q", "Notes", MessageBoxButtons::YesNo, MessageBoxIcon::Question);
  });
  late.join();
  // After the shutdown a question is answered with No, the choice that does nothing, and the text
  // set by the late worker is dropped.
  EXPECT_EQ(answer, MessageBoxAnswer::No);
  EXPECT_EQ(Item<QLabel>(IDC_TRAFFIC)->text(), "12.500000M");
}

TEST_F(MainWindowTest, MessageBoxShowsTextCaptionButtonsAndIcon) {
  struct CCase {
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    QMessageBox::StandardButton press;
    QMessageBox::StandardButtons expectedButtons;
    QMessageBox::Icon expectedIcon;
    MessageBoxAnswer expectedAnswer;
  };
  // The same question is answered once with each button, to show that the answer follows the press
  // and not the kind of box.
  const std::vector<CCase> CASES = {
      {MessageBoxButtons::YesNo, MessageBoxIcon::Question, QMessageBox::Yes,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, MessageBoxAnswer::Yes},
      {MessageBoxButtons::YesNo, MessageBoxIcon::Question, QMessageBox::No,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, MessageBoxAnswer::No},
      {MessageBoxButtons::Ok, MessageBoxIcon::Error, QMessageBox::Ok, QMessageBox::Ok,
       QMessageBox::Critical, MessageBoxAnswer::Ok},
      {MessageBoxButtons::Ok, MessageBoxIcon::None, QMessageBox::Ok, QMessageBox::Ok,
       QMessageBox::NoIcon, MessageBoxAnswer::Ok},
  };
  for (const CCase& c : CASES) {
    // The values are copied out while the box is open, since it can no longer be asked once
    // MessageBox has returned.
    QString strText, strCaption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* pParent = nullptr;
    QColor background;
    // Must be set up before MessageBox is called, because that call blocks until a button is
    // pressed.
    ActOnNextModal([&](QWidget& modal) {
      auto& box = static_cast<QMessageBox&>(modal);
      // A palette colour shows only when the widget fills its background. Otherwise an invalid
      // colour is kept, which fails the comparison below.
      background = box.autoFillBackground() ? box.palette().color(QPalette::Window) : QColor();
      strText = box.text();
      strCaption = box.windowTitle();
      buttons = box.standardButtons();
      icon = box.icon();
      pParent = box.parentWidget();
      // The click comes last, as it ends the box.
      box.button(c.press)->click();
    });
    const MessageBoxAnswer answer =
        m_window.MessageBox("Are you want offline and Logout?", "Notes", c.buttons, c.icon);
    EXPECT_EQ(answer, c.expectedAnswer);
    EXPECT_EQ(strText, "Are you want offline and Logout?");
    EXPECT_EQ(strCaption, "Notes");
    EXPECT_EQ(buttons, c.expectedButtons);
    EXPECT_EQ(icon, c.expectedIcon);
    EXPECT_EQ(pParent, &Dialog());
    // Every dialog of the program has the same background.
    EXPECT_EQ(background, QColor(200, 220, 255));
  }
}

TEST_F(MainWindowTest, TrayIconFollowsItsRecordAndReportsClicks) {
  CTrayIconRecord record;
  record.SetTip("Quorvel, Not connected.");
  m_window.AddTrayIcon(record);
  auto* pTray = Dialog().findChild<QSystemTrayIcon*>("trayIcon");
  ASSERT_NE(pTray, nullptr);
  EXPECT_EQ(pTray->toolTip(), "Quorvel, Not connected.");
  // The record's icon group has not been set yet, so this is its default.
  EXPECT_EQ(pTray->property("iconGroup").toInt(), IDI_OFFLINE);
  EXPECT_FALSE(pTray->icon().isNull());

  record.nIconGroup = IDI_ONLINE;
  record.SetTip("Quorvel Client,Connected.");
  m_window.ModifyTrayIcon(record);
  EXPECT_EQ(pTray->toolTip(), "Quorvel Client,Connected.");
  EXPECT_EQ(pTray->property("iconGroup").toInt(), IDI_ONLINE);
  // The icon itself must have changed, not just the property that names its group.
  EXPECT_NE(pTray->icon().cacheKey(), IconForGroup(IDI_OFFLINE).cacheKey());

  // The signals are emitted by hand, since no tray icon is on screen to be clicked.
  emit pTray->activated(QSystemTrayIcon::Trigger);
  emit pTray->activated(QSystemTrayIcon::DoubleClick);
  emit pTray->activated(QSystemTrayIcon::Context);
  // Three activations are to give two messages: a left press first, then a right press.
  ASSERT_TRUE(WaitUntil([&] { return m_proc.Messages().size() == 2; }));
  const auto messages = m_proc.Messages();
  EXPECT_EQ(messages[0].nMsg, WM_TRAY_NOTIFY);
  EXPECT_EQ(messages[0].lParam, WM_LBUTTONDOWN);
  EXPECT_EQ(messages[1].nMsg, WM_TRAY_NOTIFY);
  EXPECT_EQ(messages[1].lParam, WM_RBUTTONDOWN);

  m_window.RemoveTrayIcon();
  // The icon object must be gone as soon as the call returns, not merely hidden.
  EXPECT_EQ(Dialog().findChild<QSystemTrayIcon*>(), nullptr);
}

TEST_F(MainWindowTest, TrayMenuShowsTheModelAndPostsTheChosenCommand) {
  CTrayMenu menu = LoadTrayMenu();
  menu.EnableMenuItem(IDC_LOGIN, true);
  menu.CheckMenuItem(ID_TRAY_RECONNECT, true);
  menu.CheckMenuItem(ID_TRAY_CLOSE_TO_TRAY, true);
  QStringList texts;
  std::vector<bool> enabled;
  QStringList checked;
  // Set up before TrackTrayMenu, which returns after the menu has been dealt with; the lists are
  // therefore filled when they are compared.
  ActOnNextPopup([&](QWidget& popup) {
    for (QAction* pAction : popup.actions()) {
      texts << pAction->text();
      enabled.push_back(pAction->isEnabled());
      // Only entries that can be checked are noted, with " on" added when they are: "Close to tray
      // on" against plain "Desktop notifications".
      if (pAction->isCheckable()) checked << pAction->text() + (pAction->isChecked() ? " on" : "");
    }
    // Inside the lambda this name means the Qt menu on screen and hides the model of the same name
    // outside.
    auto& menu = static_cast<QMenu&>(popup);
    menu.setActiveAction(menu.findChild<QAction*>("command32776"));
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  m_window.TrackTrayMenu(menu);
  EXPECT_EQ(texts, QStringList({"Self-service", "Online status", "Logout", "Login",
                                "Reconnect automatically", "Desktop notifications", "Close to tray",
                                "Clear password", "Check for updates", "About", "Exit"}));
  // Matches the texts one by one: the first three entries are disabled, and Login is the fourth,
  // enabled by the call above.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, true, true, true, true, true,
                                        true, true}));
  EXPECT_EQ(checked, QStringList({"Reconnect automatically on", "Desktop notifications",
                                  "Close to tray on"}));
  ASSERT_TRUE(m_proc.WaitForMessage(WM_COMMAND));
  EXPECT_EQ(Commands(), std::vector<uintptr_t>{ID_TRAY_ABOUT});
}

}  // namespace
