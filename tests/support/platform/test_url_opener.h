#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/url_opener.h"

// A browser that only records the URLs it is handed, from any thread: the
// plain ones and those that carry a secret apart. It starts, unless told not
// to.
class CTestUrlOpener : public IUrlOpener {
 public:
  bool OpenUrl(const std::string& strUrl) override {
    std::lock_guard lock(m_mutex);
    m_urls.push_back(strUrl);
    return m_bStarts;
  }
  bool OpenSecretUrl(const std::string& strUrl) override {
    std::lock_guard lock(m_mutex);
    m_secretUrls.push_back(strUrl);
    return m_bStarts;
  }
  void SetLateFailureHandler(std::function<void()> fnFailed) override {
    std::lock_guard lock(m_mutex);
    m_fnFailed = std::move(fnFailed);
  }
  // As an opener that started and then found no browser; false when no
  // handler is set.
  bool FailLater() {
    std::lock_guard lock(m_mutex);
    if (!m_fnFailed) return false;
    m_fnFailed();
    return true;
  }
  // Whether the hand-offs report a started browser.
  void SetStarts(bool bStarts) {
    std::lock_guard lock(m_mutex);
    m_bStarts = bStarts;
  }

  std::vector<std::string> Urls() const {
    std::lock_guard lock(m_mutex);
    return m_urls;
  }
  std::vector<std::string> SecretUrls() const {
    std::lock_guard lock(m_mutex);
    return m_secretUrls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_urls;
  std::vector<std::string> m_secretUrls;
  bool m_bStarts = true;
  std::function<void()> m_fnFailed;
};
