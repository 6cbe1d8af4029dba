#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

struct CSettingWrite {
  std::string strName;  // as the caller spelled it
  std::string strValue;
  bool bStored;   // false when writes were made to fail
  size_t nBatch;  // the write call it came with, counted from 0
};

// Settings in memory. Names compare as the file's do (SameSettingName).
class CTestSettingsStore : public ISettingsStore {
 public:
  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;
  bool WriteSettings(const std::vector<CSettingValue>& values) override;

  // A value present before the client starts; not logged as a write.
  void Preset(const std::string& strName, const std::string& strValue);
  // nullopt when the name holds no value.
  std::optional<std::string> Value(const std::string& strName) const;
  // While set, every write fails and stores nothing (it is still logged).
  void SetWritesFail(bool bFail);
  // Every write attempt, in order.
  std::vector<CSettingWrite> WriteLog() const;

 private:
  // Not locked: the callers hold m_mutex.
  CSettingValue* Find(const std::string& strName);
  void Put(const std::string& strName, const std::string& strValue);

  mutable std::mutex m_mutex;
  std::vector<CSettingValue> m_values;
  std::vector<CSettingWrite> m_writes;
  size_t m_nBatches = 0;
  bool m_bWritesFail = false;
};
