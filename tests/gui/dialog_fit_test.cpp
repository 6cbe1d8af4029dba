// Every dialog's texts fit their controls and no control covers another,
// with whatever font the system resolves for the dialogs' face. The program
// runs with a fontconfig setup of its own that knows one font folder only,
// QUORVEL_TEST_FONT_DIR: a CJK font, or a Latin one without CJK glyphs.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/qt/about_dialog.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/resource_ids.h"

namespace {

// Set up before the test environment makes the QApplication, so that
// fontconfig starts with this configuration.
const std::unique_ptr<QTemporaryDir> g_pFontConfigDir = [] {
  auto pDir = std::make_unique<QTemporaryDir>();
  const char* pszFonts = std::getenv("QUORVEL_TEST_FONT_DIR");
  QFile config(pDir->filePath(QStringLiteral("fonts.conf")));
  if (pszFonts && config.open(QIODevice::WriteOnly)) {
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                "\"fonts.dtd\">\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir>"
                                "</fontconfig>\n")
                     .arg(QString::fromLocal8Bit(pszFonts), pDir->filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();
    setenv("FONTCONFIG_FILE", config.fileName().toLocal8Bit().constData(), 1);
  }
  return pDir;
}();

// The room a control's text has, and the text.
struct CTextRoom {
  QString strText;
  QRect room;
};

// Where a control draws its text: the style's contents rectangle of a
// button or check box, the title line of a group box, a label's contents.
std::optional<CTextRoom> TextRoomOf(QWidget& widget) {
  if (auto* pCheck = qobject_cast<QCheckBox*>(&widget)) {
    QStyleOptionButton option;
    option.initFrom(pCheck);
    option.text = pCheck->text();
    return CTextRoom{pCheck->text(),
                     pCheck->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, pCheck)};
  }
  if (auto* pButton = qobject_cast<QPushButton*>(&widget)) {
    QStyleOptionButton option;
    option.initFrom(pButton);
    option.text = pButton->text();
    return CTextRoom{pButton->text(), pButton->style()->subElementRect(
                                          QStyle::SE_PushButtonContents, &option, pButton)};
  }
  if (auto* pGroup = qobject_cast<QGroupBox*>(&widget)) {
    if (pGroup->title().isEmpty()) return std::nullopt;
    return CTextRoom{pGroup->title(), pGroup->rect()};
  }
  if (auto* pLabel = qobject_cast<QLabel*>(&widget)) {
    if (pLabel->text().isEmpty() || pLabel->wordWrap()) return std::nullopt;
    return CTextRoom{pLabel->text(), pLabel->contentsRect()};
  }
  return std::nullopt;
}

// What is clipped or covered in one dialog, one line each.
std::vector<std::string> LayoutFaults(QWidget& dialog) {
  std::vector<std::string> faults;
  std::vector<QWidget*> controls;
  for (QWidget* pChild : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!pChild->isHidden() && !pChild->objectName().isEmpty()) controls.push_back(pChild);
  const QRect client = dialog.rect();
  for (QWidget* pControl : controls) {
    const std::string strName = pControl->objectName().toStdString();
    if (!client.contains(pControl->geometry()))
      faults.push_back(strName + " reaches out of the dialog");
    const auto textRoom = TextRoomOf(*pControl);
    if (!textRoom) continue;
    const QFontMetrics metrics(pControl->font());
    const int nWidth = metrics.horizontalAdvance(textRoom->strText);
    const std::string strText = textRoom->strText.toStdString();
    if (nWidth > textRoom->room.width())
      faults.push_back(strName + " \"" + strText + "\" needs " + std::to_string(nWidth) +
                       " px, has " + std::to_string(textRoom->room.width()));
    if (metrics.height() > textRoom->room.height())
      faults.push_back(strName + " \"" + strText + "\" is " + std::to_string(metrics.height()) +
                       " px high, has " + std::to_string(textRoom->room.height()));
  }
  // A group box is a frame: what stands in it lies on it by design.
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (qobject_cast<QGroupBox*>(controls[i]) || qobject_cast<QGroupBox*>(controls[j])) continue;
      if (controls[i]->geometry().intersects(controls[j]->geometry()))
        faults.push_back(controls[i]->objectName().toStdString() + " and " +
                         controls[j]->objectName().toStdString() + " overlap");
    }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string strAll;
  for (const auto& strLine : lines) strAll += "\n  " + strLine;
  return strAll;
}

class DialogFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QUORVEL_TEST_FONT_DIR"), nullptr);
    ASSERT_TRUE(QDir(QString::fromLocal8Bit(std::getenv("QUORVEL_TEST_FONT_DIR"))).exists());
    ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font in the test's folder";
  }

  // Which face the dialogs got, for the failure's message.
  static std::string FaceOf(QWidget& dialog) {
    return QFontInfo(dialog.font()).family().toStdString();
  }
};

TEST_F(DialogFitTest, MainWindowWithItsTexts) {
  CRecordingProc proc;
  CQtMessageQueue queue;
  queue.Attach(proc);
  CQtWindow window(queue);
  // The longest texts the controls hold outside a login's status lines.
  window.SetItemText(IDC_VERSION, "Version V13");
  window.SetItemText(1007, "10小时0分0秒");
  window.SetItemText(1009, "52428.800000M");
  window.SetItemText(1008, "2026-12-31");
  const auto faults = LayoutFaults(window.Widget());
  EXPECT_TRUE(faults.empty()) << FaceOf(window.Widget()) << ":" << Joined(faults);
  window.Shutdown();
  queue.Shutdown();
}

TEST_F(DialogFitTest, AboutDialog) {
  CAboutDlg dlg;
  const auto faults = LayoutFaults(dlg);
  EXPECT_TRUE(faults.empty()) << FaceOf(dlg) << ":" << Joined(faults);
}

TEST_F(DialogFitTest, MessagePopup) {
  CMessageDlg dlg(nullptr);
  dlg.SetText("您的剩余时间不足。");
  dlg.Create();
  const auto faults = LayoutFaults(dlg);
  EXPECT_TRUE(faults.empty()) << FaceOf(dlg) << ":" << Joined(faults);
}

TEST_F(DialogFitTest, StatusPageFrame) {
  QDialog dlg;
  const auto dialogTemplate = LoadDialogTemplate(131);
  ASSERT_TRUE(dialogTemplate);
  BuildDialog(dlg, *dialogTemplate);
  const auto faults = LayoutFaults(dlg);
  EXPECT_TRUE(faults.empty()) << FaceOf(dlg) << ":" << Joined(faults);
}

}  // namespace
