#pragma once

#include <string>

// The user's "login" settings: named text values, names case-insensitive.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // True when the value was read; on false strTarget is left exactly as it was.
  virtual bool ReadSetting(const std::string& strName, std::string& strTarget) = 0;
  virtual bool WriteSetting(const std::string& strName, const std::string& strValue) = 0;
};
