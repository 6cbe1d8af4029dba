#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

// A keyring in memory that can be told to refuse stores or clears.
class CFakeSecretStore : public ISecretStore {
 public:
  bool Store(const std::string& strName, const std::string& strSecret) override {
    std::lock_guard lock(m_mutex);
    if (m_bRefuseStore) return false;
    m_secrets[strName] = strSecret;
    return true;
  }
  std::optional<std::string> Lookup(const std::string& strName) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_secrets.find(strName);
    if (it == m_secrets.end()) return std::nullopt;
    return it->second;
  }
  bool Clear(const std::string& strName) override {
    std::lock_guard lock(m_mutex);
    if (m_bRefuseClear) return false;
    m_secrets.erase(strName);
    return true;
  }

  void RefuseStore(bool bRefuse) {
    std::lock_guard lock(m_mutex);
    m_bRefuseStore = bRefuse;
  }
  void RefuseClear(bool bRefuse) {
    std::lock_guard lock(m_mutex);
    m_bRefuseClear = bRefuse;
  }
  size_t Count() const {
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_secrets;
  bool m_bRefuseStore = false;
  bool m_bRefuseClear = false;
};
