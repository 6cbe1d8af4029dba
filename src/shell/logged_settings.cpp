#include "shell/logged_settings.h"

#include "platform/log.h"

bool CLoggedSettingsStore::ReadSetting(const std::string& strName, std::string& strTarget) {
  return m_store.ReadSetting(strName, strTarget);
}

bool CLoggedSettingsStore::WriteSetting(const std::string& strName, const std::string& strValue) {
  const bool bWritten = m_store.WriteSetting(strName, strValue);
  if (!bWritten)
    Log(LogCategory::Settings, "could not store the setting \"" + strName + "\"",
        LogLevel::Warning);
  return bWritten;
}
