/*
 * Turns a dialog template from the program's embedded resources into live Qt widgets.
 * LoadDialogTemplate reads and parses the text; BuildDialog then styles and sizes the dialog,
 * creates and places its controls, and returns those with ids in a map through which callers set
 * texts and connect signals. The font is settled before anything is placed, because positions and
 * sizes are converted with base units measured from it.
 */
#include "platform/qt/dialog_builder.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>

#include "platform/qt/dialog_units.h"
#include "platform/qt/label_fit.h"

namespace {

constexpr int ICON_PIXELS = 32;  // the standard size of a dialog's icon control

// The widget is a child of the dialog, which deletes it; geometry, enabled state and object name
// are left to BuildDialog. Flags that a kind has no use for are ignored, such as bPassword on a
// multi-line edit.
QWidget* CreateControl(QWidget& dialog, const CControlTemplate& control) {
  const QString strText = QString::fromStdString(control.strText);
  switch (control.kind) {
    case ControlKind::Static: {
      auto* pLabel = new QLabel(strText, &dialog);
      pLabel->setAlignment((control.bRightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
      return pLabel;
    }
    case ControlKind::Icon: {
      auto* pLabel = new QLabel(&dialog);
      // The text holds the group's number: "130" gives the online picture, while any other number,
      // or text that is no number (toInt gives 0), gives the offline one.
      pLabel->setPixmap(IconForGroup(strText.toInt()).pixmap(ICON_PIXELS, ICON_PIXELS));
      return pLabel;
    }
    case ControlKind::Edit: {
      if (control.bMultiLine) {
        auto* pEdit = new QPlainTextEdit(strText, &dialog);
        pEdit->setReadOnly(control.bReadOnly);
        pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        if (control.bNoBorder) pEdit->setFrameShape(QFrame::NoFrame);
        return pEdit;
      }
      auto* pEdit = new QLineEdit(strText, &dialog);
      pEdit->setReadOnly(control.bReadOnly);
      pEdit->setFrame(!control.bNoBorder);
      if (control.bPassword) pEdit->setEchoMode(QLineEdit::Password);
      return pEdit;
    }
    case ControlKind::Check:
      return new QCheckBox(strText, &dialog);
    case ControlKind::Button: {
      auto* pButton = new QPushButton(strText, &dialog);
      pButton->setDefault(control.bDefault);
      return pButton;
    }
    case ControlKind::Group:
      return new QGroupBox(strText, &dialog);
  }
  // BuildDialog uses the result without a null check, so a new ControlKind needs its own case
  // above.
  return nullptr;
}

bool TakesTabStop(const CControlTemplate& control) {
  switch (control.kind) {
    case ControlKind::Edit:
    case ControlKind::Check:
    case ControlKind::Button:
      return !control.bNoTabStop;
    default:
      return false;
  }
}

}  // namespace

std::optional<CDialogTemplate> LoadDialogTemplate(int nDialogId) {
  QFile file(QStringLiteral(":/dialogs/%1.dlg").arg(nDialogId));
  std::string strError = "cannot be read";
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray text = file.readAll();
    // A failed parse replaces strError with its own reason, so the initial text is logged only
    // when the file could not be opened.
    auto dialogTemplate = ParseDialogTemplate({text.constData(), size_t(text.size())}, &strError);
    if (dialogTemplate) return dialogTemplate;
  }
  std::fprintf(stderr, "quorvel: dialog %d: %s\n", nDialogId, strError.c_str());
  return std::nullopt;
}

QIcon IconForGroup(int nIconGroup) {
  return QIcon(nIconGroup == 130 ? QStringLiteral(":/icons/online.png")
                                 : QStringLiteral(":/icons/offline.png"));
}

void SetDialogColours(QWidget& dialog) {
  QPalette palette = dialog.palette();
  palette.setColor(QPalette::Window, QColor(200, 220, 255));
  palette.setColor(QPalette::WindowText, Qt::black);
  dialog.setPalette(palette);
  dialog.setAutoFillBackground(true);
}

std::map<int, QWidget*> BuildDialog(QWidget& dialog, const CDialogTemplate& dialogTemplate) {
  SetDialogColours(dialog);

  dialog.setObjectName(QStringLiteral("dialog%1").arg(dialogTemplate.nId));
  dialog.setWindowTitle(QString::fromStdString(dialogTemplate.strCaption));
  const QFont font = DialogFont(dialogTemplate.strFontFace, dialogTemplate.nFontPoints);
  dialog.setFont(font);
  // With an em of 12 pixels the units are 6 and 12, so a control of 50 by 14 dialog units becomes
  // 50*6/4 = 75 by 14*12/8 = 21 pixels.
  const CDialogBaseUnits units = CDialogBaseUnits::FromFont(font);
  dialog.setFixedSize(units.ToPixels(dialogTemplate.nCx, dialogTemplate.nCy));

  std::map<int, QWidget*> items;
  QWidget* pFirstTabStop = nullptr;
  QWidget* pPreviousTabStop = nullptr;
  int nUnnamed = 0;
  for (const auto& control : dialogTemplate.controls) {
    QWidget* pWidget = CreateControl(dialog, control);
    pWidget->setGeometry(units.ToPixels(control.rect));
    // An icon keeps the template's position but not its size, which would otherwise vary with the
    // font while the picture does not.
    if (control.kind == ControlKind::Icon) pWidget->resize(ICON_PIXELS, ICON_PIXELS);
    pWidget->setEnabled(!control.bDisabled);
    if (control.kind == ControlKind::Group) pWidget->lower();  // a frame behind its neighbours
    if (control.nId == CControlTemplate::NO_ID) {
      pWidget->setObjectName(QStringLiteral("static%1").arg(nUnnamed++));
    } else {
      pWidget->setObjectName(QStringLiteral("item%1").arg(control.nId));
      items[control.nId] = pWidget;
    }
    if (TakesTabStop(control)) {
      pWidget->setFocusPolicy(Qt::StrongFocus);
      // Disabled controls are chained too, so they have their place in the tab order once enabled;
      // they are only passed over for the initial focus.
      if (pPreviousTabStop) QWidget::setTabOrder(pPreviousTabStop, pWidget);
      pPreviousTabStop = pWidget;
      if (!pFirstTabStop && !control.bDisabled) pFirstTabStop = pWidget;
    } else if (control.kind == ControlKind::Edit) {
      // An edit outside the tab chain can still be clicked, for instance to select its text.
      pWidget->setFocusPolicy(Qt::ClickFocus);
    }
  }
  // The face the system resolved may be wider or taller than the one the
  // layout was drawn for.
  FitControlTexts(dialog);
  // As a dialog starts: the focus on its first enabled tab stop.
  if (pFirstTabStop) pFirstTabStop->setFocus(Qt::TabFocusReason);
  return items;
}
