#include "support/platform/test_settings_store.h"

#include <algorithm>

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CTestSettingsStore::CNameLess::operator()(const std::string& strA,
                                               const std::string& strB) const {
  return std::lexicographical_compare(strA.begin(), strA.end(), strB.begin(), strB.end(),
                                      [](char a, char b) { return FoldAscii(a) < FoldAscii(b); });
}

bool CTestSettingsStore::ReadSetting(const std::string& strName, std::string& strTarget) {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(strName);
  if (it == m_values.end()) return false;
  strTarget = it->second;
  return true;
}

bool CTestSettingsStore::WriteSetting(const std::string& strName, const std::string& strValue) {
  std::lock_guard lock(m_mutex);
  m_writes.push_back({strName, strValue, !m_bWritesFail});
  if (m_bWritesFail) return false;
  m_values[strName] = strValue;
  return true;
}

void CTestSettingsStore::Preset(const std::string& strName, const std::string& strValue) {
  std::lock_guard lock(m_mutex);
  m_values[strName] = strValue;
}

std::optional<std::string> CTestSettingsStore::Value(const std::string& strName) const {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(strName);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

void CTestSettingsStore::SetWritesFail(bool bFail) {
  std::lock_guard lock(m_mutex);
  m_bWritesFail = bFail;
}

std::vector<CSettingWrite> CTestSettingsStore::WriteLog() const {
  std::lock_guard lock(m_mutex);
  return m_writes;
}
