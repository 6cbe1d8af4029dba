#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications.h"

// Desktop notifications that only record what they are given, as a server
// would show it: each Show a new one, each AddToNewest the newest one again
// with its text joined. Available unless told otherwise; the newest stands
// until Close. Fire reports back as a server would.
class CTestNotifications : public INotifications {
 public:
  struct CShown {
    std::string strText;
    bool bDefaultAction;
  };

  void Start(INotificationEvents& events) override {
    std::lock_guard lock(m_mutex);
    m_pEvents = &events;
  }
  void Stop() override {
    std::lock_guard lock(m_mutex);
    m_pEvents = nullptr;
  }
  bool IsAvailable() override {
    std::lock_guard lock(m_mutex);
    return m_pEvents != nullptr && m_bAvailable;
  }
  void Show(const std::string& strText, bool bDefaultAction) override {
    std::lock_guard lock(m_mutex);
    m_shown.push_back({strText, bDefaultAction});
    m_bNewestStanding = true;
  }
  bool AddToNewest(const std::string& strText, bool bDefaultAction) override {
    std::lock_guard lock(m_mutex);
    if (!m_bNewestStanding || m_shown.empty()) return false;
    CShown& newest = m_shown.back();
    if (!strText.empty()) newest.strText += "\n" + strText;
    newest.bDefaultAction = newest.bDefaultAction || bDefaultAction;
    return true;
  }

  void SetAvailable(bool bAvailable) {
    std::lock_guard lock(m_mutex);
    m_bAvailable = bAvailable;
  }
  // The user closed the newest.
  void Close() {
    std::lock_guard lock(m_mutex);
    m_bNewestStanding = false;
  }
  bool IsStarted() const {
    std::lock_guard lock(m_mutex);
    return m_pEvents != nullptr;
  }
  std::vector<CShown> Shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  // What the server reports, as from its thread; false when not started.
  bool FireActivated() {
    std::lock_guard lock(m_mutex);
    if (m_pEvents == nullptr) return false;
    m_pEvents->OnNotificationActivated();
    return true;
  }
  bool FireFailed(const std::string& strText, bool bDefaultAction) {
    std::lock_guard lock(m_mutex);
    if (m_pEvents == nullptr) return false;
    m_pEvents->OnNotificationFailed(strText, bDefaultAction);
    return true;
  }

 private:
  mutable std::mutex m_mutex;
  INotificationEvents* m_pEvents = nullptr;
  bool m_bAvailable = true;
  bool m_bNewestStanding = false;
  std::vector<CShown> m_shown;
};
