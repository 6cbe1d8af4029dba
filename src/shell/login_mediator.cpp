#include "shell/login_mediator.h"

#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "portal/logout.h"
#include "shell/client_dlg.h"
#include "shell/show_message.h"

void CLoginMediator::ReportProgress(ELoginProgress progress) {
  // Posted: the login never waits for the window on its way to the portal.
  m_dlg.m_platform.queue.Post(WM_LOGIN_PROGRESS, static_cast<uintptr_t>(progress), 0);
}

void CLoginMediator::ShowFailure(const std::string& strText) {
  m_dlg.m_platform.window.MessageBox(strText, "Login Failed", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Error);
}

void CLoginMediator::CommitServerIp(const std::string& strServerIp) {
  m_dlg.m_record.m_strServerIp.Set(strServerIp);
  // The controls are the window thread's, and so are the record's other
  // members that the exchange reads.
  m_dlg.m_platform.queue.Post(WM_SERVER_FOUND, 0, 0);
}

void CLoginMediator::CommitTimeDiff(int32_t nTimeDiff) { m_dlg.m_record.m_nTimeDiff = nTimeDiff; }

void CLoginMediator::ShowNotice(const std::string& strText) {
  SendShowMessage(m_dlg.m_platform.queue, 2, strText.c_str());
}

void CLoginMediator::CommitLastDay(const std::string& strDay) {
  m_dlg.m_record.m_strLastDay = strDay;
}

bool CLoginMediator::CommitSession(const CLoginResult& result) {
  // Written on the login thread; the window thread reads them only after the
  // go-online message that ReportOnline posts, which orders them before it.
  if (!m_dlg.EnterSession(result.nUid)) {
    // The window closed while the login was on its way: nobody will log
    // this session out but the login itself.
    Log(LogCategory::Shell, "logout: the login ended after the client had closed");
    SendLogout(m_dlg.m_record.m_strServerIp.Get(), result.nUid, EXIT_LOGOUT_SECONDS);
    return false;
  }
  m_dlg.m_strPortalAddress.Set(result.strPortalAddress);
  if (!result.record) return true;
  const COnlineRecord& online = *result.record;
  CSessionRecord& record = m_dlg.m_record;
  record.m_dwClientIp = online.dwClientIp;
  record.m_nKeepAlive = online.nKeepAlive;
  record.m_nRemainFlux = online.nRemainFlux;
  record.m_nRemainSeconds = online.nRemainSeconds;
  record.m_tCheckout = online.tCheckout;
  record.m_nShareState = 0;
  return true;
}

void CLoginMediator::ReportOnline() {
  m_dlg.m_platform.queue.Post(WM_SESSION_STATE, 1, 0);
  // Into the tray; where the desktop shows none, a hidden window would have
  // no way back, so it stays.
  if (m_dlg.m_platform.window.IsTrayIconShown()) m_dlg.m_platform.window.Show(ShowState::Hidden);
}

void CLoginMediator::RequestClientUpdate() { m_dlg.m_platform.queue.Post(WM_CLIENT_UPDATE, 0, 0); }
