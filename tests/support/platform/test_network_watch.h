#pragma once

#include <mutex>
#include <utility>

#include "platform/network_watch.h"

// A network watch that the test drives: Report adds news and wakes the
// window as the real one does.
class CTestNetworkWatch : public INetworkWatch {
 public:
  bool Start(IMessageQueue& queue, unsigned nMsg) override {
    std::lock_guard lock(m_mutex);
    m_pQueue = &queue;
    m_nMsg = nMsg;
    return true;
  }
  CNetworkNews TakeNews() override {
    std::lock_guard lock(m_mutex);
    m_bWoken = false;
    return std::exchange(m_news, {});
  }
  void Stop() override {
    std::lock_guard lock(m_mutex);
    m_pQueue = nullptr;
  }

  // Adds news; false when the watch is not started.
  bool Report(const CNetworkNews& news) {
    std::lock_guard lock(m_mutex);
    if (!m_pQueue) return false;
    m_news.bAddressesOrRoutes |= news.bAddressesOrRoutes;
    m_news.links.insert(m_news.links.end(), news.links.begin(), news.links.end());
    if (!std::exchange(m_bWoken, true)) m_pQueue->Post(m_nMsg, 0, 0);
    return true;
  }
  bool ReportRoutes() { return Report({true, {}}); }
  bool ReportLink(int nIfIndex, bool bCarrier, bool bRemoved = false) {
    return Report({false, {{nIfIndex, bRemoved, bCarrier}}});
  }

 private:
  std::mutex m_mutex;
  IMessageQueue* m_pQueue = nullptr;
  unsigned m_nMsg = 0;
  CNetworkNews m_news;
  bool m_bWoken = false;
};
