#include "shell/message_mediator.h"

#include "shell/client_dlg.h"
#include "shell/show_message.h"

bool CMessageMediator::IsServerAddress(std::string_view strDotted) {
  // A server typed as a host name speaks from the address that the login
  // reached, as the heartbeat goes there.
  return m_dlg.m_record.m_strServerIp.Is(strDotted) || m_dlg.m_strPortalAddress.Is(strDotted);
}

void CMessageMediator::ShowMessage(int32_t nKind, const char* pszText) {
  SendShowMessage(m_dlg.m_platform.queue, nKind, pszText);
}

void CMessageMediator::ShowStartupFailure(const std::string& strText) {
  // No caption of its own: the window layer's default applies.
  m_dlg.m_platform.window.MessageBox(strText, "", MessageBoxButtons::Ok, MessageBoxIcon::None);
}
