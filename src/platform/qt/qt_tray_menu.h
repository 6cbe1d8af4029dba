#pragma once

#include <QMenu>

#include "platform/tray.h"

// Draws the tray menu model into a Qt menu: one action per item, in order,
// grayed where the model disables it, checkable and checked as it says,
// named "command<id>" and carrying the command id as its data.
void FillTrayMenu(QMenu& menu, const CTrayMenu& model);
