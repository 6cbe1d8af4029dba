/*
 * Lays a list in memory over the settings file: writes go to the list, reads search it first and
 * then fall back to the file. Put replaces an entry of the same name, so the list holds one value
 * per setting.
 */
#include "headless/run_settings.h"

bool CRunSettings::ReadSetting(const std::string& strName, std::string& strTarget) {
  {
    std::lock_guard lock(m_mutex);
    for (const CSettingValue& value : m_stored) {
      if (!SameSettingName(value.strName, strName)) continue;
      strTarget = value.strValue;
      return true;
    }
  }
  return m_file.ReadSetting(strName, strTarget);
}

bool CRunSettings::WriteSetting(const std::string& strName, const std::string& strValue) {
  return WriteSettings({{strName, strValue}});
}

bool CRunSettings::WriteSettings(const std::vector<CSettingValue>& values) {
  // Held for the whole batch, so no read of the list falls between two of its values.
  std::lock_guard lock(m_mutex);
  for (const CSettingValue& value : values) Put(value);
  return true;
}

void CRunSettings::Put(const CSettingValue& value) {
  for (CSettingValue& stored : m_stored) {
    if (!SameSettingName(stored.strName, value.strName)) continue;
    stored.strValue = value.strValue;
    return;
  }
  m_stored.push_back(value);
}
