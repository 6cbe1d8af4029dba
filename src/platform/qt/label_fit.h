#pragma once

#include <QLabel>
#include <QString>

// Sets a label's text so that it reads whole. A text too wide for the
// label's place in the template wraps and takes the room to the right and
// below, up to the frame that holds the label (the status line's long
// messages during a login), drawn over what it covers; a text that fits
// puts the label back in its place.
void SetLabelTextWhole(QLabel& label, const QString& strText);
