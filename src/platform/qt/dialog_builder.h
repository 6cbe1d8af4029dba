#pragma once

#include <QIcon>
#include <QWidget>
#include <map>
#include <optional>

#include "platform/qt/dialog_template.h"

// The template of a dialog resource (res/dialogs/ID.dlg), or nullopt when it
// is missing or malformed (then the reason goes to standard error).
std::optional<CDialogTemplate> LoadDialogTemplate(int nDialogId);

// The picture of an icon group (128 offline, 130 online).
QIcon IconForGroup(int nIconGroup);

// The look of every dialog of the program, message boxes included:
// background RGB(200, 220, 255), black text.
void SetDialogColours(QWidget& dialog);

// Gives the dialog the look of the program's dialogs (background RGB(200,
// 220, 255), black text), its caption, font and size from the template, and
// creates its controls in template order: named "item<id>" (or "static<n>" for
// the n-th control without an id), placed in pixels converted from dialog
// units, chained in the template's tab order, the first one focused.
// Returns the controls by id.
std::map<int, QWidget*> BuildDialog(QWidget& dialog, const CDialogTemplate& dialogTemplate);
