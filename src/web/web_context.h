#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the web pages need of the session: the values their addresses are
// built from and the few things they make happen. Implemented by the shell
// beside the session record.
class IWebContext {
 public:
  virtual ~IWebContext() = default;

  // Safe from any thread: the client update reads it on the login thread.
  virtual std::string ServerIp() = 0;
  // The session id; a session exists when it is greater than 0.
  virtual int64_t SessionId() = 0;
  // As typed, in clear; window thread only.
  virtual std::string UserName() = 0;
  virtual std::string Password() = 0;

  // The full path of the running program; "" when unknown.
  virtual std::string ProgramPath() = 0;
  // The "Download Directory" value, stored in the client's settings; a
  // failure is ignored.
  virtual void WriteDownloadDirectory(const std::string& strFolder) = 0;
  // Hands the URL to the default browser; the result is not known.
  virtual void OpenUrl(const std::string& strUrl) = 0;
  // The same for a URL that carries a secret, which then stands in no
  // process's arguments.
  virtual void OpenSecretUrl(const std::string& strUrl) = 0;
  // The status page, modal; fnSelfService runs at each press of its button,
  // fnOpenLink with each link of the page that is for the browser.
  virtual void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                              const std::function<void(const std::string&)>& fnOpenLink) = 0;
  // Posts the close request to the main window, which then closes along its
  // ordinary path (logging the session out when one exists).
  virtual void CloseMainWindow() = 0;
};
