#include "shell/web_mediator.h"

#include "platform/program_path.h"
#include "platform/window_messages.h"
#include "shell/client_dlg.h"

std::string CWebMediator::ServerIp() { return m_dlg.GetServerIp(); }

int64_t CWebMediator::SessionId() { return m_dlg.m_nUid; }

std::string CWebMediator::UserName() { return m_dlg.m_strUserName; }

std::string CWebMediator::Password() { return m_dlg.m_strPassword; }

std::string CWebMediator::ProgramPath() { return ::ProgramPath(); }

void CWebMediator::WriteDownloadDirectory(const std::string& strFolder) {
  // No browser on Linux reads it; kept in the client's own settings.
  m_dlg.Platform().settings.WriteSetting("Download Directory", strFolder);
}

void CWebMediator::OpenUrl(const std::string& strUrl) {
  m_dlg.Platform().urlOpener.OpenUrl(strUrl);
}

void CWebMediator::ShowStatusPage(const std::string& strUrl,
                                  const std::function<void()>& fnSelfService) {
  m_dlg.Platform().statusPage.ShowStatusPage(strUrl, fnSelfService);
}

void CWebMediator::CloseMainWindow() { m_dlg.Platform().queue.Post(WM_CLOSE, 0, 0); }
