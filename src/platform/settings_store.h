#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Longest value a read returns: values are read into a 100-byte buffer with
// a stated capacity of 99 bytes, the terminator included. A longer value is
// not read at all.
inline constexpr size_t MAX_SETTING_VALUE = 98;

constexpr char FoldSettingChar(char ch) {
  return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
}

// ASCII case-insensitive equality, as setting names compare.
constexpr bool SameSettingName(std::string_view strA, std::string_view strB) {
  if (strA.size() != strB.size()) return false;
  for (size_t i = 0; i < strA.size(); ++i)
    if (FoldSettingChar(strA[i]) != FoldSettingChar(strB[i])) return false;
  return true;
}

// One spelling for all the names SameSettingName takes as one, for keys of
// a lookup table.
inline std::string FoldedSettingName(std::string_view strName) {
  std::string strFolded(strName);
  for (char& ch : strFolded) ch = FoldSettingChar(ch);
  return strFolded;
}

struct CSettingValue {
  std::string strName;
  std::string strValue;
};

// The user's "login" settings: named text values, names case-insensitive.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // True when the value was read; on false strTarget is left exactly as it was.
  virtual bool ReadSetting(const std::string& strName, std::string& strTarget) = 0;
  virtual bool WriteSetting(const std::string& strName, const std::string& strValue) = 0;
  // Stores the values together: a reader, or a crash, sees all of them or
  // none. True when all were stored.
  virtual bool WriteSettings(const std::vector<CSettingValue>& values) = 0;
};
