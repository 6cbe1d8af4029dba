#include "shell/message_mediator.h"

#include "platform/window_messages.h"
#include "shell/client_dlg.h"

bool CMessageMediator::IsServerAddress(std::string_view strDotted) {
  return m_dlg.IsServerIp(strDotted);
}

void CMessageMediator::ShowMessage(int32_t nKind, const char* pszText) {
  // Sent: the text lives only for the call. The kind is widened with its
  // sign, as a window message parameter carries an int.
  m_dlg.Platform().queue.Send(WM_SHOW_MESSAGE, static_cast<uintptr_t>(static_cast<intptr_t>(nKind)),
                              reinterpret_cast<intptr_t>(pszText));
}

void CMessageMediator::ShowStartupFailure(const std::string& strText) {
  // No caption of its own: the window layer's default applies.
  m_dlg.Platform().window.MessageBox(strText, "", MessageBoxButtons::Ok, MessageBoxIcon::None);
}
