/*
 * Checks the About box twice over. The first test builds it directly and reads its texts, icon,
 * size and default button, finding the child widgets by object name. The second opens it through
 * the main window and closes it from a callback.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "gui_test_support.h"
#include "platform/qt/about_dialog.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"

namespace {

using AboutDialogTest = ::testing::Test;

TEST(AboutDialogTest, ShowsVersionNoticeAndIcon) {
  CAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "关于 quorvel");
  auto* pVersion = Child<QLabel>(dlg, "item1014");
  ASSERT_NE(pVersion, nullptr);
  EXPECT_EQ(pVersion->text(), "Version:13。");
  auto* pNotice = Child<QLabel>(dlg, "static1");
  ASSERT_NE(pNotice, nullptr);
  EXPECT_EQ(pNotice->text(), "Copyright (C) 2026 Quorvel developers");
  auto* pIcon = Child<QLabel>(dlg, "static0");
  ASSERT_NE(pIcon, nullptr);
  EXPECT_FALSE(pIcon->pixmap().isNull());
  // The icon stands left of the texts, as the template places it.
  EXPECT_LT(pIcon->geometry().right(), pVersion->geometry().left());
  EXPECT_EQ(dlg.size(), CDialogBaseUnits::FromFont(dlg.font()).ToPixels(235, 55));
  // The fixed pixels catch a changed font, which the check above would follow. They agree with
  // base units of 6 by 12: 235 * 6 / 4 = 352.5 and 55 * 12 / 8 = 82.5, both rounded up.
  EXPECT_EQ(dlg.size(), QSize(353, 83));
  auto* pOk = Child<QPushButton>(dlg, "item1");
  ASSERT_NE(pOk, nullptr);
  EXPECT_EQ(pOk->text(), "确定");
  EXPECT_TRUE(pOk->isDefault());
}

TEST(AboutDialogTest, IsModalOverTheMainWindowAndClosesWithItsButton) {
  CRecordingProc proc;
  CQtMessageQueue queue;
  queue.Attach(proc);
  CQtWindow window(queue);
  bool bWasModal = false;
  QWidget* pParent = nullptr;
  // Registered first because ShowAboutDialog blocks; what the test needs is copied out before the
  // click ends the box.
  ActOnNextModal([&](QWidget& modal) {
    bWasModal = modal.isModal();
    pParent = modal.parentWidget();
    Child<QPushButton>(modal, "item1")->click();
  });
  window.ShowAboutDialog();  // returns once the button has closed it
  EXPECT_TRUE(bWasModal);
  EXPECT_EQ(pParent, &window.Widget());
  window.Shutdown();
  queue.Shutdown();
}

}  // namespace
