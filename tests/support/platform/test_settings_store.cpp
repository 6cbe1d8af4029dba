/*
 * Keeps settings in a vector in memory and logs write attempts beside them. Calls from the client
 * and from the test meet under one mutex, and the private helpers work on the vector while a
 * caller holds it. A failing write reaches the log but not the values.
 */
#include "support/platform/test_settings_store.h"

CSettingValue* CTestSettingsStore::Find(const std::string& strName) {
  for (CSettingValue& value : m_values)
    if (SameSettingName(value.strName, strName)) return &value;
  return nullptr;
}

void CTestSettingsStore::Put(const std::string& strName, const std::string& strValue) {
  // A match overwrites the value but keeps the first spelling of the name, so a name holds at most
  // one entry.
  if (CSettingValue* pValue = Find(strName))
    pValue->strValue = strValue;
  else
    m_values.push_back({strName, strValue});
}

bool CTestSettingsStore::ReadSetting(const std::string& strName, std::string& strTarget) {
  std::lock_guard lock(m_mutex);
  const CSettingValue* pValue = Find(strName);
  if (pValue == nullptr) return false;
  strTarget = pValue->strValue;
  return true;
}

// Takes no lock itself: WriteSettings locks the same non-recursive mutex.
bool CTestSettingsStore::WriteSetting(const std::string& strName, const std::string& strValue) {
  return WriteSettings({{strName, strValue}});
}

bool CTestSettingsStore::WriteSettings(const std::vector<CSettingValue>& values) {
  std::lock_guard lock(m_mutex);
  // The number is used up even by a failing or empty call. A single write and then a pair log
  // batches 0, 1 and 1.
  const size_t nBatch = m_nBatches++;
  for (const CSettingValue& value : values) {
    m_writes.push_back({value.strName, value.strValue, !m_bWritesFail, nBatch});
    if (!m_bWritesFail) Put(value.strName, value.strValue);
  }
  return !m_bWritesFail;
}

void CTestSettingsStore::Preset(const std::string& strName, const std::string& strValue) {
  std::lock_guard lock(m_mutex);
  Put(strName, strValue);
}

std::optional<std::string> CTestSettingsStore::Value(const std::string& strName) const {
  std::lock_guard lock(m_mutex);
  for (const CSettingValue& value : m_values)
    if (SameSettingName(value.strName, strName)) return value.strValue;
  return std::nullopt;
}

void CTestSettingsStore::SetWritesFail(bool bFail) {
  std::lock_guard lock(m_mutex);
  m_bWritesFail = bFail;
}

std::vector<CSettingWrite> CTestSettingsStore::WriteLog() const {
  std::lock_guard lock(m_mutex);
  return m_writes;
}
