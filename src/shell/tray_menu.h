#pragma once

#include "platform/tray.h"

// Menu 129 as the resources define it: the session items grayed until the
// first transition; after Login, the automatic login's check item, which
// the client checks as the setting stands.
CTrayMenu LoadTrayMenu();
