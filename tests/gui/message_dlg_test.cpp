/*
 * Opens message popups through the main window and checks their look, place, fading, keyboard use
 * and lifetime. The popups are found again among the application's top-level widgets, because the
 * call that opens one does not hand it back. Escape merely hides a popup, while its Close button
 * destroys it and may bring back the main window; guarded pointers let the tests tell the two
 * apart. The number of popups is capped, and further messages go into those that already stand.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "gui_test_support.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"

namespace {

// The window is built on the queue and the queue reports to the recorder, so shutdown and
// destruction both run from the window downwards.
class MessageDlgTest : public ::testing::Test {
 protected:
  MessageDlgTest() { m_queue.Attach(m_proc); }
  ~MessageDlgTest() override {
    m_window.Shutdown();
    m_queue.Shutdown();
  }

  // The popups that stand now, oldest first, visible or not.
  static QList<CMessageDlg*> Popups() {
    QList<CMessageDlg*> popups;
    // A popup has the main window as its parent but is still a window of its own, so Qt lists it
    // as top-level. The cast drops all other windows.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
      if (auto* pPopup = dynamic_cast<CMessageDlg*>(pWidget)) popups << pPopup;
    return popups;
  }
  // Finds the new popup by comparing the lists from before and after the call. The result is null
  // when no widget was added, as happens when a message is put into an existing popup.
  CMessageDlg* Open(const std::string& strText, bool bRestoreMain = false) {
    const QList<CMessageDlg*> before = Popups();
    m_window.OpenMessagePopup(strText, bRestoreMain);
    for (CMessageDlg* pPopup : Popups())
      if (!before.contains(pPopup)) return pPopup;
    return nullptr;
  }
  static QString Text(CMessageDlg& popup) {
    return Child<QPlainTextEdit>(popup, "item1022")->toPlainText();
  }

  CRecordingProc m_proc;
  CQtMessageQueue m_queue;
  CQtWindow m_window{m_queue};
};

TEST_F(MessageDlgTest, StandsWholeAtItsPlaceAboveOthersWithoutTaskbarEntry) {
  CMessageDlg* pPopup = Open("Your are offline.\r\nTime out.");
  ASSERT_NE(pPopup, nullptr);
  EXPECT_TRUE(pPopup->isVisible());
  EXPECT_EQ(pPopup->windowTitle(), "Message");
  EXPECT_EQ(pPopup->parentWidget(), &m_window.Widget());
  const Qt::WindowFlags flags = pPopup->windowFlags();
  // Qt::Tool shares bits with other window types, so the whole masked value is compared; testing
  // for single bits would also accept some of those.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
  // Its own caption bar, no frame of the window manager's.
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  auto* pCaption = Child<QLabel>(*pPopup, "caption");
  ASSERT_NE(pCaption, nullptr);
  EXPECT_EQ(pCaption->text(), "Message");
  EXPECT_EQ(pCaption->geometry(), QRect(0, 0, 341, pPopup->CaptionHeight()));
  EXPECT_GT(pPopup->CaptionHeight(), 0);
  EXPECT_EQ(pPopup->palette().color(QPalette::Window), QColor(200, 220, 255));

  // 195 x 138 dialog units of 10-point Song: 341 x 224 pixels below the
  // caption.
  EXPECT_EQ(pPopup->size(), QSize(341, 224 + pPopup->CaptionHeight()));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The offsets count from the right and bottom edges. A popup 341 wide leaves 370 - 341 = 29
  // pixels on its right, and 290 - 224 = 66 pixels are left for the caption bar and the gap below.
  EXPECT_EQ(pPopup->pos(), QPoint(screen.width() - 370, screen.height() - 290));
  EXPECT_TRUE(screen.contains(pPopup->frameGeometry())) << screen.height();
  auto* pClose = Child<QPushButton>(*pPopup, "item1017");
  ASSERT_NE(pClose, nullptr);
  // The button's corner is mapped to screen coordinates, to be sure that the popup can be closed
  // with the mouse.
  EXPECT_TRUE(screen.contains(QRect(pClose->mapToGlobal(QPoint(0, 0)), pClose->size())));
}

// Where the window system moves no window for it (here offscreen), the
// popup follows the pointer itself; under openbox see
// tests/e2e/e2e_desktop_options.sh.
TEST_F(MessageDlgTest, DraggingTheCaptionMovesThePopup) {
  CMessageDlg* pPopup = Open("drag me");
  ASSERT_NE(pPopup, nullptr);
  auto* pCaption = Child<QLabel>(*pPopup, "caption");
  ASSERT_NE(pCaption, nullptr);
  const QPoint start = pPopup->pos();
  QTest::mousePress(pCaption, Qt::LeftButton, {}, QPoint(40, 5));
  // Both points are relative to the caption: from (40, 5) to (10, 2) is a move by (-30, -3), which
  // the popup has to copy.
  QTest::mouseMove(pCaption, QPoint(10, 2));
  // The caption has moved by now, so the same local point lies elsewhere on the screen. A release
  // that moved the popup again would take it to (-60, -6).
  QTest::mouseRelease(pCaption, Qt::LeftButton, {}, QPoint(10, 2));
  EXPECT_EQ(pPopup->pos(), start + QPoint(-30, -3));
  // A press on the text moves nothing.
  auto* pText = Child<QPlainTextEdit>(*pPopup, "item1022");
  // In a scrolling text widget the viewport receives the mouse events, not the widget itself.
  QTest::mousePress(pText->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
  QTest::mouseMove(pText->viewport(), QPoint(10, 5));
  QTest::mouseRelease(pText->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(pPopup->pos(), start + QPoint(-30, -3));
}

TEST_F(MessageDlgTest, ScreenReaderReadsTheTextAndTheCloseButton) {
  CMessageDlg* pPopup = Open("第一行\r\nsecond line");
  ASSERT_NE(pPopup, nullptr);
  auto* pText = Child<QPlainTextEdit>(*pPopup, "item1022");
  ASSERT_NE(pText, nullptr);
  // The CR LF pair must become one line break, without a stray character or an empty line.
  EXPECT_EQ(pText->toPlainText(), "第一行\nsecond line");
  EXPECT_TRUE(pText->isReadOnly());
  EXPECT_EQ(pText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  QAccessibleInterface* pTextAccess = QAccessible::queryAccessibleInterface(pText);
  ASSERT_NE(pTextAccess, nullptr);
  // The role stays that of an editable text; the readOnly state tells a screen reader that typing
  // is not possible.
  EXPECT_EQ(pTextAccess->role(), QAccessible::EditableText);
  EXPECT_TRUE(pTextAccess->state().readOnly);
  ASSERT_NE(pTextAccess->textInterface(), nullptr);
  const int nChars = pTextAccess->textInterface()->characterCount();
  EXPECT_EQ(pTextAccess->textInterface()->text(0, nChars), "第一行\nsecond line");

  QAccessibleInterface* pCloseAccess =
      QAccessible::queryAccessibleInterface(Child<QPushButton>(*pPopup, "item1017"));
  ASSERT_NE(pCloseAccess, nullptr);
  EXPECT_EQ(pCloseAccess->role(), QAccessible::Button);
  EXPECT_EQ(pCloseAccess->text(QAccessible::Name), "Close");
}

TEST_F(MessageDlgTest, ALongTextScrollsAndCannotBeEdited) {
  std::string strText;
  for (int i = 0; i < 60; ++i) strText += "line " + std::to_string(i) + "\r\n";
  CMessageDlg* pPopup = Open(strText);
  ASSERT_NE(pPopup, nullptr);
  auto* pText = Child<QPlainTextEdit>(*pPopup, "item1022");
  // The scroll range is worked out when the text is laid out, which may come after the popup is
  // shown.
  ASSERT_TRUE(WaitUntil([&] { return pText->verticalScrollBar()->maximum() > 0; }));
  const QString strBefore = pText->toPlainText();
  pText->setFocus();
  QTest::keyClicks(pText, "typed");
  QTest::keyClick(pText, Qt::Key_Backspace);
  EXPECT_EQ(pText->toPlainText(), strBefore);
}

TEST_F(MessageDlgTest, FadesInThenEscapeFadesOutAndOnlyHides) {
  // The main window starts hidden, so that the last check can tell whether Escape brought it back.
  m_window.Show(ShowState::Hidden);
  // The guarded pointer becomes null if the popup is deleted. The popup is asked to restore the
  // main window, yet Escape must not do so.
  QPointer<CMessageDlg> pPopup = Open("notice", true);
  ASSERT_NE(pPopup, nullptr);
  EXPECT_LT(pPopup->windowOpacity(), 1.0);
  ASSERT_TRUE(WaitUntil([&] { return pPopup->windowOpacity() == 1.0; }));

  QTest::keyClick(pPopup, Qt::Key_Escape);
  EXPECT_TRUE(pPopup->isVisible());  // fading out
  ASSERT_TRUE(WaitUntil([&] { return !pPopup->isVisible(); }));
  EXPECT_EQ(pPopup->windowOpacity(), 0.0);
  // Gives a deletion queued at the end of the fade time to run before the pointer is checked.
  QTest::qWait(50);
  EXPECT_FALSE(pPopup.isNull());
  EXPECT_FALSE(m_window.Widget().isVisible());
}

TEST_F(MessageDlgTest, EnterPressesCloseWhichRestoresTheMainWindowOnlyWhenAsked) {
  for (bool bRestoreMain : {false, true}) {
    SCOPED_TRACE(bRestoreMain);
    m_window.Show(ShowState::Hidden);
    QPointer<CMessageDlg> pPopup = Open("Your are offline.\r\nTime out.", bRestoreMain);
    ASSERT_NE(pPopup, nullptr);
    EXPECT_EQ(pPopup->m_bRestoreMain, bRestoreMain ? 1 : 0);
    // Key events depend on the focus, and that is settled once the popup is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pPopup, WAIT_MS));
    EXPECT_EQ(pPopup->focusWidget(), Child<QPushButton>(*pPopup, "item1017"));
    QTest::keyClick(pPopup->focusWidget(), Qt::Key_Return);
    // Unlike Escape, Close deletes the popup, so the next round starts without one left over.
    ASSERT_TRUE(WaitUntil([&] { return pPopup.isNull(); }));
    EXPECT_EQ(m_window.Widget().isVisible(), bRestoreMain);
  }
}

TEST_F(MessageDlgTest, AFloodKeepsOnlyTheNewestPopups) {
  // Three more than the cap are opened, so messages 1 to 3 have to give way and 4 onwards remain.
  for (size_t i = 1; i <= MAX_MESSAGE_POPUPS + 3; ++i) Open(std::to_string(i));
  const QList<CMessageDlg*> popups = Popups();
  ASSERT_EQ(static_cast<size_t>(popups.size()), MAX_MESSAGE_POPUPS);
  QStringList texts;
  for (CMessageDlg* pPopup : popups) texts << Text(*pPopup);
  // Both lists are sorted as text, where "10" comes before "4", so the comparison does not depend
  // on the order of the widgets.
  texts.sort(Qt::CaseSensitive);
  QStringList expected;
  for (size_t i = 4; i <= MAX_MESSAGE_POPUPS + 3; ++i) expected << QString::number(i);
  expected.sort(Qt::CaseSensitive);
  EXPECT_EQ(texts, expected);
}

TEST_F(MessageDlgTest, AFloodReusesThePopupsAndKeepsTheWayBackToTheMainWindow) {
  // Opened first, this popup is the oldest and would be the first to go if age alone decided.
  QPointer<CMessageDlg> pWayBack = Open("Your are offline.\r\nTime out.", true);
  for (size_t i = 2; i <= MAX_MESSAGE_POPUPS; ++i) Open(std::to_string(i));
  QList<QPointer<CMessageDlg>> standing;
  for (CMessageDlg* pPopup : Popups()) standing << pPopup;
  ASSERT_EQ(static_cast<size_t>(standing.size()), MAX_MESSAGE_POPUPS);
  // One of them hidden by Escape: a message it takes brings it back.
  QPointer<CMessageDlg> pHidden = standing[0] == pWayBack ? standing[1] : standing[0];
  QTest::keyClick(pHidden, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !pHidden->isVisible(); }));

  for (int i = 0; i < 100; ++i) m_window.OpenMessagePopup("flood " + std::to_string(i), false);
  // None went and none was built: the same widgets show the newest messages.
  for (const QPointer<CMessageDlg>& pPopup : standing) {
    ASSERT_FALSE(pPopup.isNull());
    EXPECT_TRUE(pPopup->isVisible());
  }
  EXPECT_EQ(static_cast<size_t>(Popups().size()), MAX_MESSAGE_POPUPS);
  EXPECT_EQ(pWayBack->m_bRestoreMain, 1);
  EXPECT_EQ(Text(*pWayBack), "Your are offline.\nTime out.");
  QStringList texts;
  for (CMessageDlg* pPopup : Popups())
    if (pPopup != pWayBack) texts << Text(*pPopup);
  texts.sort(Qt::CaseSensitive);
  QStringList expected;
  // One popup keeps its text, so one less than the cap is left for the flood. With a cap of 8,
  // say, the seven newest remain: "flood 93" to "flood 99". Numbers of two digits sort as text in
  // their numeric order, so this list needs no sorting.
  for (size_t i = 100 - (MAX_MESSAGE_POPUPS - 1); i < 100; ++i)
    expected << QStringLiteral("flood %1").arg(i);
  EXPECT_EQ(texts, expected);
}

TEST_F(MessageDlgTest, AMessageJoinsTheNewestPopupOnlyWhileItStands) {
  EXPECT_FALSE(m_window.AddToMessagePopup("none yet", false));
  m_window.Show(ShowState::Hidden);
  QPointer<CMessageDlg> pOlder = Open("older");
  QPointer<CMessageDlg> pNewest = Open("first");
  ASSERT_TRUE(pOlder && pNewest);
  EXPECT_TRUE(m_window.AddToMessagePopup("second\r\nline", true));
  // An empty text is accepted but adds no line, and its false does not take back the restore flag
  // set by the call before.
  EXPECT_TRUE(m_window.AddToMessagePopup("", false));
  EXPECT_EQ(Text(*pNewest), "first\nsecond\nline");
  EXPECT_EQ(Text(*pOlder), "older");
  EXPECT_EQ(pOlder->m_bRestoreMain, 0);
  EXPECT_EQ(pNewest->m_bRestoreMain, 1);

  // On its way off the screen after Escape, and hidden: it takes nothing.
  QTest::keyClick(pNewest, Qt::Key_Escape);
  // The older popup is still on screen, yet the message does not fall back to it; the caller
  // learns from false that it was not shown.
  EXPECT_FALSE(m_window.AddToMessagePopup("late", false));
  ASSERT_TRUE(WaitUntil([&] { return !pNewest->isVisible(); }));
  EXPECT_FALSE(m_window.AddToMessagePopup("late", false));
  EXPECT_EQ(Text(*pNewest), "first\nsecond\nline");
  EXPECT_FALSE(m_window.Widget().isVisible());
}

// On Linux this file lists what is mapped into the process, shared libraries included. If it
// cannot be opened the answer is false.
bool IsMultimediaLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

TEST_F(MessageDlgTest, SoundLibraryLoadsOnlyWithTheFirstChimeAndSilenceIsNoError) {
  // Holds only before the first chime in this process, as a library loaded by an earlier test
  // would be found too.
  EXPECT_FALSE(IsMultimediaLoaded());
  // The offscreen platform has no sound device: the chime is silence.
  m_window.PlayChime();
  m_window.PlayChime();
  QTest::qWait(100);
  // The skip comes after the chimes, so a build without the sound library still proves that
  // playing one does no harm.
  if (!QFile::exists(QApplication::applicationDirPath() + "/libquorvel-chime.so"))
    GTEST_SKIP() << "built without Qt Multimedia";
  EXPECT_TRUE(IsMultimediaLoaded());
}

}  // namespace
