#pragma once

#include <mutex>
#include <string>

#include "platform/settings_store.h"

// The user's settings as a small text file, one "name=value" line each.
// Like a registry key it keeps nothing in memory: every operation reads the
// file afresh, and every write replaces it atomically (temporary file in the
// same folder, fsync, rename), mode 0600 in a folder made 0700. A file that
// cannot be read or parsed counts as holding no values.
class CSettingsFile : public ISettingsStore {
 public:
  explicit CSettingsFile(std::string strPath);

  // $XDG_CONFIG_HOME/quorvel/login.conf, or ~/.config/quorvel/login.conf
  // when XDG_CONFIG_HOME is unset or not absolute; "" when neither is known.
  static std::string DefaultPath();

  // Values of up to 98 bytes are read; a longer one is not read at all.
  bool ReadSetting(const std::string& strName, std::string& strTarget) override;
  bool WriteSetting(const std::string& strName, const std::string& strValue) override;

  const std::string& Path() const { return m_strPath; }

 private:
  const std::string m_strPath;
  std::mutex m_mutex;  // one writer at a time within the process
};
