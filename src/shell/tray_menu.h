#pragma once

#include "platform/tray.h"

// Menu 129 as the resources define it: the session items grayed until the
// first transition.
CTrayMenu LoadTrayMenu();
