#pragma once

#include <QMenu>

#include "platform/tray.h"

// Draws the tray menu model into a Qt menu: one action per item, in order,
// grayed where the model disables it, checkable and checked as it says,
// named "command<id>" and carrying the command id as its data.
void FillTrayMenu(QMenu& menu, const CTrayMenu& model);

// Makes a menu drawn by FillTrayMenu show the model: the same actions are
// changed in place while the model has the same items in the same order
// (a menu that the desktop shows then only sees what changed), else the
// menu is drawn anew.
void SyncTrayMenu(QMenu& menu, const CTrayMenu& model);
