#pragma once

#include "platform/tray.h"

// Menu 129 as the resources define it: the session items grayed until the
// first transition; after Login, the check items of the automatic login,
// the desktop notifications and closing into the tray, which the client
// checks as their settings stand.
CTrayMenu LoadTrayMenu();
