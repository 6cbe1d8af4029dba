#include "shell/keyring_settings.h"

#include <optional>
#include <string_view>

namespace {

// The keyring entry's name for the stored password.
constexpr std::string_view PASSWORD_SETTING = "pass";

}  // namespace

CKeyringSettingsStore::CKeyringSettingsStore(ISettingsStore& file, ISecretStore& secrets)
    : m_file(file), m_secrets(secrets) {}

bool CKeyringSettingsStore::ReadSetting(const std::string& strName, std::string& strTarget) {
  if (!SameSettingName(strName, PASSWORD_SETTING)) return m_file.ReadSetting(strName, strTarget);
  if (const std::optional<std::string> strSecret =
          m_secrets.Lookup(std::string(PASSWORD_SETTING))) {
    if (strSecret->size() > MAX_SETTING_VALUE) return false;
    strTarget = *strSecret;
    return true;
  }
  return m_file.ReadSetting(strName, strTarget);
}

bool CKeyringSettingsStore::WriteSetting(const std::string& strName, const std::string& strValue) {
  if (!SameSettingName(strName, PASSWORD_SETTING)) return m_file.WriteSetting(strName, strValue);
  const std::string strKey(PASSWORD_SETTING);
  // Only the text up to a zero byte is a value, as in the file.
  const std::string strText = strValue.substr(0, strValue.find('\0'));
  if (strText.empty()) {
    // Emptied: the password must be gone from both places.
    const bool bCleared = m_secrets.Clear(strKey);
    return m_file.WriteSetting(strName, "") && bCleared;
  }
  if (m_secrets.Store(strKey, strText)) return m_file.WriteSetting(strName, "");
  // The keyring refused: an older entry there would shadow the file's new
  // value on the next read, so it goes if it can.
  m_secrets.Clear(strKey);
  return m_file.WriteSetting(strName, strText);
}
