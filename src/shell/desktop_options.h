#pragma once

#include "platform/settings_store.h"

// The two desktop choices, both off unless their setting is "1": desktop
// notifications in place of the message popups ("notifications"), and the
// close box and Escape hiding the window into the tray instead of ending
// the program ("close_to_tray"). They are read afresh when they are needed,
// so a start with --notifications or --close-to-tray reaches a running
// client.
inline constexpr const char* NOTIFICATIONS_SETTING = "notifications";
inline constexpr const char* CLOSE_TO_TRAY_SETTING = "close_to_tray";

bool ReadDesktopOption(ISettingsStore& settings, const char* pszName);
bool StoreDesktopOption(ISettingsStore& settings, const char* pszName, bool bOn);
