#pragma once

#include <functional>
#include <string>

// The online status page (dialog 131): the portal's page at strUrl in an
// HTML view, with "Close" and "Self-service". Modal, owned by the main
// window: returns when the user has closed it, while the window thread keeps
// handling its messages. Each press of "Self-service" calls fnSelfService on
// the window thread and leaves the page open.
class IStatusPage {
 public:
  virtual ~IStatusPage() = default;
  virtual void ShowStatusPage(const std::string& strUrl,
                              const std::function<void()>& fnSelfService) = 0;
};
