#pragma once

#include "platform/settings_store.h"

// Passes every call to the store beneath and logs the writes that fail, by
// the setting's name alone: values may be secrets.
class CLoggedSettingsStore : public ISettingsStore {
 public:
  explicit CLoggedSettingsStore(ISettingsStore& store) : m_store(store) {}

  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;

 private:
  ISettingsStore& m_store;
};
