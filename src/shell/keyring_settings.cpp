/*
 * Decides where a saved password lives and keeps the settings file in step with that. A save tries
 * the keyring first and writes the file last, because the value of "pass" depends on the keyring's
 * answer. A lookup prefers the entry with the password itself over the scrambled one, and the flag
 * it returns tells the caller whether to unscramble.
 */
#include "shell/keyring_settings.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view PASSWORD_SETTING = "pass";
// The keyring entry that holds the password itself; entries under
// PASSWORD_SETTING hold the scrambled form that earlier builds stored.
constexpr const char* KEYRING_PASSWORD = "password";

}  // namespace

CKeyringSettingsStore::CKeyringSettingsStore(ISettingsStore& file, ISecretStore* pSecrets)
    : m_file(file), m_pSecrets(pSecrets) {}

bool CKeyringSettingsStore::WriteWithPassword(std::vector<CSettingValue> group,
                                              const std::string& strPassword,
                                              const std::string& strFileForm) {
  bool bInKeyring = false;
  if (m_pSecrets == nullptr) {
    ReportFallback("there is no keyring in this session");
  } else if (m_pSecrets->Store(KEYRING_PASSWORD, strPassword)) {
    bInKeyring = true;
    m_pSecrets->Clear(std::string(PASSWORD_SETTING));
  } else {
    ClearKeyring();
    ReportFallback("the keyring did not take it");
  }
  // group is this call's own copy, so the caller's values stay as they were.
  for (CSettingValue& value : group)
    if (SameSettingName(value.strName, PASSWORD_SETTING))
      value.strValue = bInKeyring ? "" : strFileForm;
  return m_file.WriteSettings(group);
}

bool CKeyringSettingsStore::WriteWithoutPassword(const std::vector<CSettingValue>& group,
                                                 bool bClearKeyring) {
  // The null test comes first because ClearKeyring uses the pointer unchecked. A failed clearing
  // does not stop the file from being written, but the result is then false.
  const bool bCleared = m_pSecrets == nullptr || !bClearKeyring || ClearKeyring();
  return m_file.WriteSettings(group) && bCleared;
}

std::optional<CKeyringPassword> CKeyringSettingsStore::LookupPassword() {
  if (m_pSecrets == nullptr) return std::nullopt;
  std::optional<CKeyringPassword> password;
  if (std::optional<std::string> strText = m_pSecrets->Lookup(KEYRING_PASSWORD))
    password = CKeyringPassword{std::move(*strText), false};
  else if (std::optional<std::string> strOld = m_pSecrets->Lookup(std::string(PASSWORD_SETTING)))
    password = CKeyringPassword{std::move(*strOld), true};
  // Read as any stored value is: a longer one not at all.
  if (password && password->strText.size() > MAX_SETTING_VALUE) return std::nullopt;
  return password;
}

bool CKeyringSettingsStore::ClearKeyring() {
  // The first result is kept aside so that the second entry is cleared even when the first
  // clearing failed.
  const bool bCleared = m_pSecrets->Clear(KEYRING_PASSWORD);
  return m_pSecrets->Clear(std::string(PASSWORD_SETTING)) && bCleared;
}

void CKeyringSettingsStore::ReportFallback(const char* pszWhy) {
  // The exchange lets one call through per store, even when two threads arrive together.
  if (m_bFallbackReported.exchange(true)) return;
  std::fprintf(stderr, "quorvel: the saved password is kept in the settings file: %s\n", pszWhy);
}
