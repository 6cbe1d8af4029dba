#pragma once

#include <QFont>
#include <QRect>
#include <string>

#include "platform/qt/dialog_template.h"

// Multiplies and divides in 64 bits, rounding half away from zero.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// The dialog base units of a dialog font: the average width of the Song
// face's Latin letters and its cell height at the font's size, as Windows
// measures them, whichever face stands in for it, so that dialogs keep the
// pixel sizes they were drawn for. A dialog unit is a quarter of the width
// and an eighth of the height.
struct CDialogBaseUnits {
  int nCx = 0;
  int nCy = 0;

  static CDialogBaseUnits FromFont(const QFont& font);

  QRect ToPixels(const CRectDu& rect) const;
  QSize ToPixels(int nCxDu, int nCyDu) const;
};

// The font of a dialog template. The Song face the dialogs name is rarely
// installed on Linux, so the CJK fonts that usually are follow it.
QFont DialogFont(const std::string& strFace, int nPoints);
