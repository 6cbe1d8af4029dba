/*
 * Answers the reconnect policy's questions from the session record, the dialog's flags and the
 * default route, and passes its requests on to the dialog and its window.
 */
#include "shell/reconnect_mediator.h"

#include "guards/adapter_identity.h"
#include "platform/resource_ids.h"
#include "shell/client_dlg.h"

bool CReconnectMediator::IsOnline() const { return m_dlg.m_record.m_nUid > 0; }

bool CReconnectMediator::IsExchangeRunning() const {
  return m_dlg.m_bLoginRunning || m_dlg.m_bLogoutRunning;
}

bool CReconnectMediator::IsNetworkUp() {
  // Index 0 counts as a route; only a negative result means none.
  return GetDefaultRouteIfIndex(m_dlg.m_platform.network) >= 0;
}

bool CReconnectMediator::StartLogin() { return m_dlg.StartLogin(false); }

void CReconnectMediator::ShowStatus(const std::string& strText) {
  m_dlg.m_platform.window.SetItemText(IDC_TIME, strText);
}

void CReconnectMediator::ShowOfflineTip(const std::string& strTip) {
  m_dlg.SetTray(IDI_OFFLINE, strTip);
}
