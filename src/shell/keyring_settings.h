#pragma once

#include <string>

#include "platform/secret_store.h"
#include "platform/settings_store.h"

// The settings with the saved password kept in the user's keyring. "pass"
// goes to the keyring, and the file then holds "" for it, so no secret sits
// in the file; where the keyring refuses, the value goes to the file as
// before. Reading prefers the keyring and falls back to the file, which also
// finds a value saved before the keyring was used. Every other value goes
// straight to the file.
class CKeyringSettingsStore : public ISettingsStore {
 public:
  CKeyringSettingsStore(ISettingsStore& file, ISecretStore& secrets);

  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;

 private:
  ISettingsStore& m_file;
  ISecretStore& m_secrets;
};
