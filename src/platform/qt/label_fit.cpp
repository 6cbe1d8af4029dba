#include "platform/qt/label_fit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <algorithm>
#include <array>
#include <vector>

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

namespace {

constexpr double MIN_FIT_POINTS = 6.0;
constexpr double FIT_POINTS_STEP = 0.5;

// The part of a control where its text goes, in the control's coordinates.
QRect TextRect(QWidget& control) {
  QStyleOptionButton option;
  option.initFrom(&control);
  if (auto* pCheck = qobject_cast<QCheckBox*>(&control)) {
    option.text = pCheck->text();
    return control.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &control);
  }
  if (auto* pButton = qobject_cast<QPushButton*>(&control)) {
    option.text = pButton->text();
    return control.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &control);
  }
  return control.contentsRect();
}

QString TextOf(QWidget& control) {
  if (auto* pButton = qobject_cast<QAbstractButton*>(&control)) return pButton->text();
  return static_cast<QLabel&>(control).text();
}

// How much wider and taller the control must be for its text. A label keeps
// a line's height even while empty: its text comes later.
QSize Shortfall(QWidget& control) {
  const QFontMetrics metrics(control.font());
  const QRect text = TextRect(control);
  return {std::max(0, metrics.horizontalAdvance(TextOf(control)) - text.width()),
          std::max(0, metrics.height() - text.height())};
}

struct CFitRoom {
  QRect bounds;                  // the frame or dialog the control stands in
  std::vector<QRect> obstacles;  // the other controls
  bool IsFree(const QRect& rect) const {
    return bounds.contains(rect) &&
           std::none_of(obstacles.begin(), obstacles.end(),
                        [&](const QRect& other) { return other.intersects(rect); });
  }
};

// The control's rectangle grown by nBy pixels towards each side in turn,
// the first that is free; the rectangle as it was when none is.
QRect GrowInto(const QRect& rect, int nBy, bool bWidth, bool bLeadingFirst, const CFitRoom& room) {
  if (nBy == 0) return rect;
  const QRect leading = bWidth ? rect.adjusted(-nBy, 0, 0, 0) : rect.adjusted(0, -nBy, 0, 0);
  const QRect trailing = bWidth ? rect.adjusted(0, 0, nBy, 0) : rect.adjusted(0, 0, 0, nBy);
  for (const QRect& grown :
       bLeadingFirst ? std::array{leading, trailing} : std::array{trailing, leading})
    if (room.IsFree(grown)) return grown;
  return rect;
}

bool IsTextControl(QWidget& control) {
  if (qobject_cast<QCheckBox*>(&control) || qobject_cast<QPushButton*>(&control)) return true;
  auto* pLabel = qobject_cast<QLabel*>(&control);
  return pLabel && pLabel->pixmap().isNull() && !pLabel->wordWrap();
}

}  // namespace

void FitControlTexts(QWidget& dialog) {
  std::vector<QWidget*> controls;
  std::vector<QGroupBox*> groups;
  for (QWidget* pChild : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* pGroup = qobject_cast<QGroupBox*>(pChild))
      groups.push_back(pGroup);
    else
      controls.push_back(pChild);
  }
  for (QWidget* pControl : controls) {
    if (!IsTextControl(*pControl)) continue;
    CFitRoom room{dialog.rect().adjusted(0, 0, -MARGIN, -MARGIN), {}};
    for (QGroupBox* pGroup : groups)
      if (pGroup->geometry().contains(pControl->geometry()))
        room.bounds = pGroup->geometry().adjusted(MARGIN, 0, -MARGIN, -MARGIN);
    room.bounds = room.bounds.united(pControl->geometry());
    for (QWidget* pOther : controls)
      if (pOther != pControl) room.obstacles.push_back(pOther->geometry());

    auto* pLabel = qobject_cast<QLabel*>(pControl);
    const bool bCaption = pLabel && pControl->objectName().startsWith(QStringLiteral("static"));
    const bool bRightAligned = pLabel && (pLabel->alignment() & Qt::AlignRight);
    const QSize shortfall = Shortfall(*pControl);
    QRect rect =
        GrowInto(pControl->geometry(), shortfall.width(), true, bCaption || bRightAligned, room);
    rect = GrowInto(rect, shortfall.height(), false, false, room);
    pControl->setGeometry(rect);

    QFont font = pControl->font();
    while (!Shortfall(*pControl).isNull() &&
           font.pointSizeF() - FIT_POINTS_STEP >= MIN_FIT_POINTS) {
      font.setPointSizeF(font.pointSizeF() - FIT_POINTS_STEP);
      pControl->setFont(font);
    }
  }
}
