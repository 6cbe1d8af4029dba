#pragma once

#include "web/web_context.h"

class CClientDlg;

// What the user reads when no browser could be started for a link.
inline constexpr const char* NO_BROWSER_TEXT =
    "No web browser could be started. Install xdg-utils and a web browser.";

// The web pages' way into the session record: the values their addresses
// are built from, the browser, the status page and the update's close.
class CWebMediator : public IWebContext {
 public:
  std::string ServerIp() override;
  int64_t SessionId() override;
  std::string UserName() override;
  std::string Password() override;
  std::string ProgramPath() override;
  void WriteDownloadDirectory(const std::string& strFolder) override;
  void OpenUrl(const std::string& strUrl) override;
  void OpenSecretUrl(const std::string& strUrl) override;
  void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                      const std::function<void(const std::string&)>& fnOpenLink) override;
  void CloseMainWindow() override;

 private:
  friend class CClientDlg;
  explicit CWebMediator(CClientDlg& dlg) : m_dlg(dlg) {}
  // A hand-off to the browser that could not start: said in a box.
  void ReportNoBrowser();

  CClientDlg& m_dlg;
};
