/*
 * Maps a switch to the stored text "1" or "0"; a failed read counts as off, whatever strValue
 * holds.
 */
#include "shell/desktop_options.h"

#include <string>

bool ReadDesktopOption(ISettingsStore& settings, const char* pszName) {
  std::string strValue;
  return settings.ReadSetting(pszName, strValue) && strValue == "1";
}

bool StoreDesktopOption(ISettingsStore& settings, const char* pszName, bool bOn) {
  return settings.WriteSetting(pszName, bOn ? "1" : "0");
}
