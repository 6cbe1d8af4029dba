#include "platform/qt/label_fit.h"

#include <QGroupBox>
#include <QVariant>
#include <algorithm>

namespace {

constexpr char HOME_PROPERTY[] = "templateGeometry";
constexpr int MARGIN = 4;  // pixels kept free inside the frame

// The right and bottom edges that the label may grow to: those of the
// group box around it, or of its dialog.
QRect RoomFor(const QLabel& label, const QRect& home) {
  QWidget* pParent = label.parentWidget();
  QRect room = pParent->rect().adjusted(0, 0, -MARGIN, -MARGIN);
  for (const auto* pGroup : pParent->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
    if (pGroup->geometry().contains(home.topLeft()))
      room = pGroup->geometry().adjusted(0, 0, -MARGIN, -MARGIN);
  return room;
}

}  // namespace

void SetLabelTextWhole(QLabel& label, const QString& strText) {
  if (!label.property(HOME_PROPERTY).isValid()) label.setProperty(HOME_PROPERTY, label.geometry());
  const QRect home = label.property(HOME_PROPERTY).toRect();
  label.setText(strText);
  if (label.fontMetrics().horizontalAdvance(strText) <= home.width()) {
    label.setWordWrap(false);
    label.setAutoFillBackground(false);
    label.setGeometry(home);
    return;
  }
  const QRect room = RoomFor(label, home);
  const int nWidth = std::max(home.width(), room.right() - home.left());
  label.setWordWrap(true);
  const int nHeight = std::clamp(label.heightForWidth(nWidth), home.height(),
                                 std::max(home.height(), room.bottom() - home.top()));
  // Over the neighbours it covers for the time it is long.
  label.setAutoFillBackground(true);
  label.setGeometry(home.left(), home.top(), nWidth, nHeight);
  label.raise();
}
