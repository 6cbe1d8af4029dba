/*
 * Keeps named secrets in a map shared by several store connections, so a test can end one client
 * run and start the next on the same contents. Store, Lookup and Clear first go through Wait,
 * which blocks while the keyring is held and returns with its mutex still locked, so checking the
 * flags and touching the map are one step. Connections keep a reference to the keyring, which must
 * therefore outlive them.
 */
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

// A keyring in memory that outlives the client runs using it, and can be
// told to refuse stores or clears, or to hold every call as an open prompt
// would until released.
class CFakeKeyring {
 public:
  void RefuseStore(bool bRefuse) {
    std::lock_guard lock(m_mutex);
    m_bRefuseStore = bRefuse;
  }
  void RefuseClear(bool bRefuse) {
    std::lock_guard lock(m_mutex);
    m_bRefuseClear = bRefuse;
  }
  void Hold(bool bHold) {
    {
      std::lock_guard lock(m_mutex);
      m_bHold = bHold;
    }
    // Hold(true) wakes waiters too, but they recheck the condition and sleep on.
    m_cvRelease.notify_all();
  }
  // True once a call is waiting in Hold.
  bool CallHeld() const {
    std::lock_guard lock(m_mutex);
    // Wait raises the count under the mutex and gives the mutex up only by sleeping, so a call
    // that passes straight through is not seen here.
    return m_nHeld > 0;
  }
  void Put(const std::string& strName, const std::string& strSecret) {
    std::lock_guard lock(m_mutex);
    m_secrets[strName] = strSecret;
  }
  std::optional<std::string> Get(const std::string& strName) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_secrets.find(strName);
    if (it == m_secrets.end()) return std::nullopt;
    return it->second;
  }
  size_t Count() const {
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
  }

 private:
  friend class CFakeSecretStore;

  mutable std::mutex m_mutex;
  std::condition_variable m_cvRelease;
  std::map<std::string, std::string> m_secrets;
  bool m_bRefuseStore = false;
  bool m_bRefuseClear = false;
  bool m_bHold = false;
  int m_nHeld = 0;
};

// One client run's connection to a CFakeKeyring.
class CFakeSecretStore : public ISecretStore {
 public:
  explicit CFakeSecretStore(CFakeKeyring& keyring) : m_keyring(keyring) {}

  bool Store(const std::string& strName, const std::string& strSecret) override {
    std::unique_lock lock = Wait();
    if (m_bCancelled || m_keyring.m_bRefuseStore) return false;
    m_keyring.m_secrets[strName] = strSecret;
    return true;
  }
  std::optional<std::string> Lookup(const std::string& strName) override {
    std::unique_lock lock = Wait();
    if (m_bCancelled) return std::nullopt;
    const auto it = m_keyring.m_secrets.find(strName);
    if (it == m_keyring.m_secrets.end()) return std::nullopt;
    return it->second;
  }
  bool Clear(const std::string& strName) override {
    std::unique_lock lock = Wait();
    if (m_bCancelled || m_keyring.m_bRefuseClear) return false;
    // Erasing a name that is not there still counts as success.
    m_keyring.m_secrets.erase(strName);
    return true;
  }
  void Cancel() override {
    {
      std::lock_guard lock(m_keyring.m_mutex);
      // Cancelling is for good, but only for this connection: another one on the same keyring
      // still works.
      m_bCancelled = true;
    }
    m_keyring.m_cvRelease.notify_all();
  }

 private:
  std::unique_lock<std::mutex> Wait() {
    std::unique_lock lock(m_keyring.m_mutex);
    ++m_keyring.m_nHeld;
    // Cancel ends the wait even while the keyring is still held.
    m_keyring.m_cvRelease.wait(lock, [this] { return !m_keyring.m_bHold || m_bCancelled; });
    --m_keyring.m_nHeld;
    return lock;
  }

  CFakeKeyring& m_keyring;
  bool m_bCancelled = false;  // under the keyring's mutex
};
