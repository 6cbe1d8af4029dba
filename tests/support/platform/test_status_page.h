#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status_page.h"

// A status page that records the addresses it is opened with. While it is
// "open" it presses "Self-service" as often as the test asked and hands
// over the links the test gave it, then closes.
class CTestStatusPage : public IStatusPage {
 public:
  void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                      const std::function<void(const std::string&)>& fnOpenLink) override {
    int nPresses = 0;
    std::vector<std::string> links;
    {
      std::lock_guard lock(m_mutex);
      m_urls.push_back(strUrl);
      nPresses = m_nSelfServicePresses;
      links = m_links;
    }
    for (int i = 0; i < nPresses; ++i) fnSelfService();
    for (const std::string& strLink : links) fnOpenLink(strLink);
  }

  void PressSelfServiceWhenShown(int nTimes) {
    std::lock_guard lock(m_mutex);
    m_nSelfServicePresses = nTimes;
  }

  void HandOverLinksWhenShown(std::vector<std::string> links) {
    std::lock_guard lock(m_mutex);
    m_links = std::move(links);
  }

  std::vector<std::string> Urls() const {
    std::lock_guard lock(m_mutex);
    return m_urls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_urls;
  int m_nSelfServicePresses = 0;
  std::vector<std::string> m_links;
};
