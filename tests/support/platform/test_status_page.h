#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status_page.h"

// A status page that records the addresses it is opened with. While it is
// "open" it presses "Self-service" as often as the test asked, then closes.
class CTestStatusPage : public IStatusPage {
 public:
  void ShowStatusPage(const std::string& strUrl,
                      const std::function<void()>& fnSelfService) override {
    int nPresses = 0;
    {
      std::lock_guard lock(m_mutex);
      m_urls.push_back(strUrl);
      nPresses = m_nSelfServicePresses;
    }
    for (int i = 0; i < nPresses; ++i) fnSelfService();
  }

  void PressSelfServiceWhenShown(int nTimes) {
    std::lock_guard lock(m_mutex);
    m_nSelfServicePresses = nTimes;
  }

  std::vector<std::string> Urls() const {
    std::lock_guard lock(m_mutex);
    return m_urls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_urls;
  int m_nSelfServicePresses = 0;
};
