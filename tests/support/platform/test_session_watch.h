#pragma once

#include <atomic>

#include "platform/session_watch.h"

// A session watch that finds what the test says it finds, on the test's
// own thread, as the real one does on a thread of its own.
class CTestSessionWatch : public ISessionWatch {
 public:
  void Start(ISessionWatchEvents& events) override { m_pEvents = &events; }
  void Stop() override { m_pEvents = nullptr; }
  void RequestConnectivityCheck() override { ++m_nChecksRequested; }

  bool IsStarted() const { return m_pEvents != nullptr; }
  void FireConnectivityLost() {
    if (ISessionWatchEvents* pEvents = m_pEvents) pEvents->OnConnectivityLost();
  }
  void FireResumed() {
    if (ISessionWatchEvents* pEvents = m_pEvents) pEvents->OnResumed();
  }

  std::atomic<int> m_nChecksRequested{0};

 private:
  std::atomic<ISessionWatchEvents*> m_pEvents{nullptr};
};
