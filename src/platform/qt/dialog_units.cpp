#include "platform/qt/dialog_units.h"

#include <QFontInfo>
#include <QStringList>
#include <cstdint>

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const int64_t nProduct = static_cast<int64_t>(nNumber) * nNumerator;
  const int64_t nHalf = nDenominator / 2;
  const bool bNegative = (nProduct < 0) != (nDenominator < 0);
  return static_cast<int>((bNegative ? nProduct - nHalf : nProduct + nHalf) / nDenominator);
}

CDialogBaseUnits CDialogBaseUnits::FromFont(const QFont& font) {
  // The dialogs were laid out in the Song face, whose cell is exactly its em
  // square and whose Latin letters are half an em wide, so its base units
  // are the em and half of it (9 points at 96 dpi: 12 and 6). The CJK fonts
  // that stand in for it have far taller cells, which would stretch every
  // dialog; they are given the Song face's nominal metrics at their size.
  const int nEm = QFontInfo(font).pixelSize();
  return {(nEm + 1) / 2, nEm};
}

QRect CDialogBaseUnits::ToPixels(const CRectDu& rect) const {
  return {MulDiv(rect.nX, nCx, 4), MulDiv(rect.nY, nCy, 8), MulDiv(rect.nCx, nCx, 4),
          MulDiv(rect.nCy, nCy, 8)};
}

QSize CDialogBaseUnits::ToPixels(int nCxDu, int nCyDu) const {
  return {MulDiv(nCxDu, nCx, 4), MulDiv(nCyDu, nCy, 8)};
}

QFont DialogFont(const std::string& strFace, int nPoints) {
  QFont font;
  font.setFamilies({QString::fromStdString(strFace), QStringLiteral("SimSun"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
  font.setPointSize(nPoints);
  return font;
}
