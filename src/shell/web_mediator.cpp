/*
 * Apart from the program path, each call goes through the dialog behind m_dlg: values are read
 * from its session record at the moment of the call, and actions go to its platform services.
 * Nothing is cached here, so the dialog must outlive this object. The two browser calls share one
 * failure path, a log line and then a warning box.
 */
#include "shell/web_mediator.h"

#include "platform/log.h"
#include "platform/program_path.h"
#include "platform/window_messages.h"
#include "shell/client_dlg.h"

std::string CWebMediator::ServerIp() { return m_dlg.m_record.m_strServerIp.Get(); }

int64_t CWebMediator::SessionId() { return m_dlg.m_record.m_nUid; }

std::string CWebMediator::UserName() { return m_dlg.m_record.m_strUserName; }

std::string CWebMediator::Password() { return m_dlg.m_record.m_strPassword; }

// The leading :: picks the free function; without it the name would resolve to this method, which
// would call itself without end.
std::string CWebMediator::ProgramPath() { return ::ProgramPath(); }

void CWebMediator::WriteDownloadDirectory(const std::string& strFolder) {
  // No browser on Linux reads it; kept in the client's own settings.
  m_dlg.m_platform.settings.WriteSetting("Download Directory", strFolder);
}

void CWebMediator::OpenUrl(const std::string& strUrl) {
  if (!m_dlg.m_platform.urlOpener.OpenUrl(strUrl)) ReportNoBrowser();
}

void CWebMediator::OpenSecretUrl(const std::string& strUrl) {
  if (!m_dlg.m_platform.urlOpener.OpenSecretUrl(strUrl)) ReportNoBrowser();
}

void CWebMediator::ReportNoBrowser() {
  Log(LogCategory::Shell, "the web browser could not be started", LogLevel::Warning);
  m_dlg.m_platform.window.MessageBox(NO_BROWSER_TEXT, "Quorvel", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Warning);
}

void CWebMediator::ShowStatusPage(const std::string& strUrl,
                                  const std::function<void()>& fnSelfService,
                                  const std::function<void(const std::string&)>& fnOpenLink) {
  m_dlg.m_platform.statusPage.ShowStatusPage(strUrl, fnSelfService, fnOpenLink);
}

void CWebMediator::CloseMainWindow() { m_dlg.m_platform.queue.Post(WM_CLOSE, 0, 0); }
