/*
 * Builds the About box from its dialog template, writes the version into it and runs it modally
 * until it is closed. Without a template the constructor returns early, leaving the dialog without
 * controls.
 */
#include "platform/qt/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/qt/dialog_builder.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"

namespace {
constexpr int IDD_ABOUT = 100;
constexpr int IDOK = 1;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  auto dialogTemplate = LoadDialogTemplate(IDD_ABOUT);
  if (!dialogTemplate) return;
  const auto items = BuildDialog(*this, *dialogTemplate);
  // The cast holds only while the template declares this control as static or icon, the kinds for
  // which BuildDialog makes a QLabel.
  if (auto it = items.find(IDC_VERSION); it != items.end())
    static_cast<QLabel*>(it->second)->setText(QStringLiteral("Version:%1。").arg(CLIENT_VERSION));
  if (auto it = items.find(IDOK); it != items.end())
    connect(static_cast<QPushButton*>(it->second), &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAboutDialog(QWidget* pParent) {
  CAboutDlg dlg(pParent);
  dlg.exec();
}
