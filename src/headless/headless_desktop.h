#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/status_page.h"
#include "platform/top_level_windows.h"
#include "platform/url_opener.h"

// What a machine without a desktop has of one: no windows to search, no
// browser, no place for a status page.

// Finds no window; says once that the sharing tools' windows are not looked for.
class CNoTopLevelWindows : public ITopLevelWindows {
 public:
  bool Exists(std::string_view strTitle) override;

 private:
  std::atomic<bool> m_bTold{false};
};

// Starts nothing, so the client tells that no browser could take the link.
// The URL is not logged: the self-service link carries the password.
class CNoBrowser : public IUrlOpener {
 public:
  bool OpenUrl(const std::string& strUrl) override;
  bool OpenSecretUrl(const std::string& strUrl) override;
};

class CNoStatusPage : public IStatusPage {
 public:
  void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                      const std::function<void(const std::string&)>& fnOpenLink) override;
};
