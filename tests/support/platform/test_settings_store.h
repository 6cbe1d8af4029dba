#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

struct CSettingWrite {
  std::string strName;  // as the caller spelled it
  std::string strValue;
  bool bStored;  // false when writes were made to fail
};

// Settings in memory. Names compare without regard to ASCII case, as the
// registry's do.
class CTestSettingsStore : public ISettingsStore {
 public:
  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;

  // A value present before the client starts; not logged as a write.
  void Preset(const std::string& strName, const std::string& strValue);
  // nullopt when the name holds no value.
  std::optional<std::string> Value(const std::string& strName) const;
  // While set, every write fails and stores nothing (it is still logged).
  void SetWritesFail(bool bFail);
  // Every write attempt, in order.
  std::vector<CSettingWrite> WriteLog() const;

 private:
  struct CNameLess {
    bool operator()(const std::string& strA, const std::string& strB) const;
  };

  mutable std::mutex m_mutex;
  std::map<std::string, std::string, CNameLess> m_values;
  std::vector<CSettingWrite> m_writes;
  bool m_bWritesFail = false;
};
