#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/url_opener.h"

// A browser that only records the URLs it is handed, from any thread.
class CTestUrlOpener : public IUrlOpener {
 public:
  void OpenUrl(const std::string& strUrl) override {
    std::lock_guard lock(m_mutex);
    m_urls.push_back(strUrl);
  }

  std::vector<std::string> Urls() const {
    std::lock_guard lock(m_mutex);
    return m_urls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_urls;
};
