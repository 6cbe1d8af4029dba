/*
 * Builds a message window from the dialog template, hooks its Close button to OnCloseButton and
 * places it by the primary screen's size. The button runs the caller's callback, then closes the
 * window, which deletes it.
 */
#include "platform/qt/message_popup.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/qt/dialog_builder.h"

namespace {
constexpr int IDD_MESSAGE = 133;
constexpr int IDC_CLOSE = 1017;
constexpr int IDC_MESSAGE_TEXT = 1022;
}  // namespace

CQtMessagePopup::CQtMessagePopup(QWidget* pOwner, const std::string& strText,
                                 std::function<void()> fnOnClose)
    : QWidget(pOwner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_fnOnClose(std::move(fnOnClose)) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto dialogTemplate = LoadDialogTemplate(IDD_MESSAGE);
  if (dialogTemplate) {
    const auto items = BuildDialog(*this, *dialogTemplate);
    if (auto it = items.find(IDC_MESSAGE_TEXT); it != items.end())
      static_cast<QPlainTextEdit*>(it->second)->setPlainText(QString::fromStdString(strText));
    if (auto it = items.find(IDC_CLOSE); it != items.end())
      connect(static_cast<QPushButton*>(it->second), &QPushButton::clicked, this,
              &CQtMessagePopup::OnCloseButton);
  }
  if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
    const QRect screen = pScreen->geometry();
    // On a 1920 by 1080 screen the top-left corner lands at 1550, 790.
    move(screen.width() - 370, screen.height() - 290);
  }
}

void CQtMessagePopup::OnCloseButton() {
  // The callback is optional, and runs before close(), which sets the deletion of this object
  // going.
  if (m_fnOnClose) m_fnOnClose();
  close();
}
