#pragma once

#include "platform/secret_store.h"
#include "platform/settings_store.h"

// Pass every call to the store beneath and log what fails, by the setting's
// or secret's name alone: values may be secrets.

class CLoggedSettingsStore : public ISettingsStore {
 public:
  explicit CLoggedSettingsStore(ISettingsStore& store) : m_store(store) {}

  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;
  bool WriteSettings(const std::vector<CSettingValue>& values) override;

 private:
  ISettingsStore& m_store;
};

class CLoggedSecretStore : public ISecretStore {
 public:
  explicit CLoggedSecretStore(ISecretStore& secrets) : m_secrets(secrets) {}

  bool Store(const std::string& strName, const std::string& strSecret) override;
  std::optional<std::string> Lookup(const std::string& strName) override;
  bool Clear(const std::string& strName) override;
  void Cancel() override { m_secrets.Cancel(); }

 private:
  ISecretStore& m_secrets;
};
