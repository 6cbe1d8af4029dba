#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_store.h"

// Settings that an administrator owns: read from the file, never written
// back to it. What the session stores (the day's notice seen, the clock's
// difference, the address it found) is kept for the run in memory and read
// back from there, so the session finds what it stored; the file keeps its
// comments and its owner's values.
class CRunSettings : public ISettingsStore {
 public:
  explicit CRunSettings(ISettingsStore& file) : m_file(file) {}

  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;
  bool WriteSettings(const std::vector<CSettingValue>& values) override;

 private:
  void Put(const CSettingValue& value);  // m_mutex held

  ISettingsStore& m_file;
  std::mutex m_mutex;
  std::vector<CSettingValue> m_stored;
};
