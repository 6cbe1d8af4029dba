#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_store.h"

// The user's settings as a small text file, one "name=value" line each.
// Like a registry key it keeps nothing in memory: every operation reads the
// file afresh, and every write replaces it atomically through the one
// temporary file "<file>.tmp" in the same folder (fsync, rename), mode 0600
// in a folder kept at 0700. What cannot be read of the file is skipped; the
// next write leaves a clean file.
class CSettingsFile : public ISettingsStore {
 public:
  // Removes what an interrupted write left in the folder: that temporary
  // file may hold a saved password.
  explicit CSettingsFile(std::string strPath);

  // $XDG_CONFIG_HOME/quorvel/login.conf, or ~/.config/quorvel/login.conf
  // when XDG_CONFIG_HOME is unset or not absolute; "" when neither is known.
  static std::string DefaultPath();

  // Values of up to 98 bytes are read; a longer one is not read at all.
  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;
  // When the file would outgrow its limit, values other than these are
  // dropped from its end to make room.
  bool WriteSettings(const std::vector<CSettingValue>& values) override;

  const std::string& Path() const { return m_strPath; }

 private:
  const std::string m_strPath;
  std::mutex m_mutex;  // one operation at a time within the process
};
