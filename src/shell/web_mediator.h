#pragma once

#include "web/web_context.h"

class CClientDlg;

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

  CClientDlg& m_dlg;
};
