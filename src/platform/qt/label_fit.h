#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

// Sets a label's text so that it reads whole. A text too wide for the
// label's place in the template wraps and takes the room to the right and
// below, up to the frame that holds the label (the status line's long
// messages during a login), drawn over what it covers; a text that fits
// puts the label back in its place.
void SetLabelTextWhole(QLabel& label, const QString& strText);

// Makes the texts of a built dialog's labels, check boxes and buttons fit
// their controls in the font the system resolved, which may be wider or
// taller than the one the layout was drawn for. A control that is too small
// grows into free room beside it (a caption without an id first to its
// left, towards what it names; anything else first to its right; then
// down, or up), never over another control, out of the frame it stands in
// or out of the dialog; a text that still does not fit gets a smaller font.
void FitControlTexts(QWidget& dialog);
