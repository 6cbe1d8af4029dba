#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/guard_helper.h"

// A capture helper that the test speaks for: it says "ready" when started
// (unless told it cannot start), records what the client sends and hands
// the client whatever the test writes.
class CTestGuardHelper : public IGuardHelper {
 public:
  bool Start() override {
    std::lock_guard lock(m_mutex);
    m_bStarted = m_bStarts;
    if (m_bStarted && m_bSayReady) m_pending += "ready\n";
    m_changed.notify_all();
    return m_bStarted;
  }
  bool Send(std::string_view strLine) override {
    std::lock_guard lock(m_mutex);
    if (!m_bStarted || m_bStopped) return false;
    m_sent.emplace_back(strLine);
    return true;
  }
  size_t Receive(char* pBuffer, size_t nSize) override {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock,
                   [&] { return !m_pending.empty() || m_bEnded || m_bStopped || !m_bStarted; });
    if (m_pending.empty()) return 0;
    const size_t nCount = std::min(nSize, m_pending.size());
    std::memcpy(pBuffer, m_pending.data(), nCount);
    m_pending.erase(0, nCount);
    return nCount;
  }
  void Stop() override {
    std::lock_guard lock(m_mutex);
    m_bStopped = true;
    m_changed.notify_all();
  }

  // What the helper writes to the client, newlines included.
  void Write(const std::string& strBytes) {
    std::lock_guard lock(m_mutex);
    m_pending += strBytes;
    m_changed.notify_all();
  }
  // The helper ends on its own, as a crashed one does.
  void End() {
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
    m_changed.notify_all();
  }
  bool IsStarted() const {
    std::lock_guard lock(m_mutex);
    return m_bStarted;
  }
  std::vector<std::string> Sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  size_t CountSent(const std::string& strPrefix) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const std::string& strLine : m_sent) n += strLine.rfind(strPrefix, 0) == 0;
    return n;
  }

  bool m_bStarts = true;    // set before the dialog starts it
  bool m_bSayReady = true;  // "ready" on start

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bStarted = false;
  bool m_bStopped = false;
  bool m_bEnded = false;
  std::string m_pending;
  std::vector<std::string> m_sent;
};
