#pragma once

#include <functional>
#include <string>

// The online status page (dialog 131): the portal's page at strUrl in an
// HTML view, with "Close" and "Self-service". Modal, owned by the main
// window: returns when the user has closed it, while the window thread keeps
// handling its messages. Each press of "Self-service" calls fnSelfService on
// the window thread and leaves the page open. The view stays on the origin
// of strUrl; a link of the page to another web address that the user
// follows is handed to fnOpenLink, on the window thread, as the view saw it.
class IStatusPage {
 public:
  virtual ~IStatusPage() = default;
  virtual void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                              const std::function<void(const std::string&)>& fnOpenLink) = 0;
};
