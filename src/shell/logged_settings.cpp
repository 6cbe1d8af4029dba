/*
 * Wrappers that forward to the store beneath and return its answer unchanged, adding a warning
 * when a write, a store or a clear gives false. Callers can therefore use them in place of the
 * wrapped object, which must outlive them since only a reference is held.
 */
#include "shell/logged_settings.h"

#include "platform/log.h"

bool CLoggedSettingsStore::ReadSetting(const std::string& strName, std::string& strTarget) {
  // A false answer is not logged: LoadSettings, for one, takes it as a setting to leave at its
  // default.
  return m_store.ReadSetting(strName, strTarget);
}

bool CLoggedSettingsStore::WriteSetting(const std::string& strName, const std::string& strValue) {
  const bool bWritten = m_store.WriteSetting(strName, strValue);
  if (!bWritten)
    Log(LogCategory::Settings, "could not store the setting \"" + strName + "\"",
        LogLevel::Warning);
  return bWritten;
}

bool CLoggedSettingsStore::WriteSettings(const std::vector<CSettingValue>& values) {
  const bool bWritten = m_store.WriteSettings(values);
  if (!bWritten) {
    // The group succeeds or fails as one, so the warning names all of it: "ip" and "uname" give
    // "ip", "uname", with the comma put before each name but the first.
    std::string strNames;
    for (const CSettingValue& value : values)
      strNames += (strNames.empty() ? "\"" : ", \"") + value.strName + "\"";
    Log(LogCategory::Settings, "could not store the settings " + strNames, LogLevel::Warning);
  }
  return bWritten;
}

bool CLoggedSecretStore::Store(const std::string& strName, const std::string& strSecret) {
  const bool bStored = m_secrets.Store(strName, strSecret);
  if (!bStored)
    Log(LogCategory::Settings, "the keyring did not take \"" + strName + "\"", LogLevel::Warning);
  return bStored;
}

// Nothing to log: no entry and no keyring look the same from here.
std::optional<std::string> CLoggedSecretStore::Lookup(const std::string& strName) {
  return m_secrets.Lookup(strName);
}

bool CLoggedSecretStore::Clear(const std::string& strName) {
  const bool bCleared = m_secrets.Clear(strName);
  if (!bCleared)
    Log(LogCategory::Settings, "could not remove \"" + strName + "\" from the keyring",
        LogLevel::Warning);
  return bCleared;
}
