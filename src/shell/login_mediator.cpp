#include "shell/login_mediator.h"

#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "portal/logout.h"
#include "shell/client_dlg.h"

void CLoginMediator::ShowStatus(const std::string& strText) {
  m_dlg.Platform().window.SetItemText(IDC_TIME, strText);
}

void CLoginMediator::EnableLogin(bool bEnabled) {
  m_dlg.Platform().window.EnableItem(IDC_LOGIN, bEnabled);
}

void CLoginMediator::ShowFailure(const std::string& strText) {
  m_dlg.Platform().window.MessageBox(strText, "Login Failed", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Error);
}

void CLoginMediator::CommitServerIp(const std::string& strServerIp) {
  m_dlg.SetServerIp(strServerIp);
  m_dlg.UpdateData(false);
}

void CLoginMediator::CommitTimeDiff(int32_t nTimeDiff) { m_dlg.m_nTimeDiff = nTimeDiff; }

std::string CLoginMediator::FetchNotice() { return m_dlg.FetchNotice(); }

void CLoginMediator::ShowNotice(const std::string& strText) {
  // Sent: the text lives only for the call.
  m_dlg.Platform().queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(strText.c_str()));
}

void CLoginMediator::CommitLastDay(const std::string& strDay) { m_dlg.m_strLastDay = strDay; }

bool CLoginMediator::CommitSession(const CLoginResult& result) {
  // Written on the login thread; the window thread reads them only after the
  // go-online message that GoOnline posts, which orders them before it.
  if (!m_dlg.EnterSession(result.nUid)) {
    // The window closed while the login was on its way: nobody will log
    // this session out but the login itself.
    Log(LogCategory::Shell, "logout: the login ended after the client had closed");
    SendLogout(m_dlg.GetServerIp(), result.nUid, EXIT_LOGOUT_SECONDS);
    return false;
  }
  m_dlg.m_strPortalAddress = result.strPortalAddress;
  if (!result.record) return true;
  const COnlineRecord& record = *result.record;
  m_dlg.m_dwClientIp = record.dwClientIp;
  m_dlg.m_nKeepAlive = record.nKeepAlive;
  m_dlg.m_nRemainFlux = record.nRemainFlux;
  m_dlg.m_nRemainSeconds = record.nRemainSeconds;
  m_dlg.m_tCheckout = record.tCheckout;
  m_dlg.m_nShareState = 0;
  return true;
}

void CLoginMediator::GoOnline() {
  m_dlg.Platform().queue.Post(WM_SESSION_STATE, 1, 0);
  m_dlg.Platform().window.Show(ShowState::Hidden);
}

void CLoginMediator::StartClientUpdate() { m_dlg.StartClientUpdate(); }
