#include "platform/resource_ids.h"
#include "portal/login.h"
#include "shell/client_dlg.h"

void CClientDlg::OnLogin() {
  m_reconnect.Cancel("the user logs in");
  StartLogin(true);
}

bool CClientDlg::StartLogin(bool bWarnMissing) {
  // A login already on its way, or waiting for the network, keeps the
  // record to itself.
  if (m_bLoginRunning.exchange(true)) return false;
  if (!TakeLoginInput(bWarnMissing)) return false;
  if (!ReadMacOnceRouted()) {
    WaitForNetwork();
    return true;
  }
  StartLoginThread();
  return true;
}

bool CClientDlg::TakeLoginInput(bool bWarnMissing) {
  UpdateData(true);
  IWindow& window = m_platform.window;
  const CSessionRecord& record = m_record;
  const char* pszMissing = record.m_strUserName.empty()   ? "Username are not correct"
                           : record.m_strPassword.empty() ? "Password are not correct"
                                                          : nullptr;
  if (pszMissing) {
    if (bWarnMissing) {
      window.MessageBox(pszMissing, "Login Failed", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
      window.SetFocusItem(record.m_strUserName.empty() ? IDC_USERNAME : IDC_PASSWORD);
    }
    m_bLoginRunning = false;
    return false;
  }
  return true;
}

void CClientDlg::StartLoginThread() {
  const CSessionRecord& record = m_record;
  CLoginInput input;
  input.strServerIp = record.m_strServerIp.Get();
  input.strUserName = record.m_strUserName;
  input.strPassword = record.m_strPassword;
  input.strMac = record.m_strMac;
  input.strLastDay = record.m_strLastDay;
  input.bDrop = record.m_bDrop;
  input.nTimeDiff = record.m_nTimeDiff;
  input.strDiscoveryProbeAddress = m_buildSettings.strDiscoveryProbeAddress;
  m_workers.Start([this, input = std::move(input)] {
    LoginThreadProc(input, m_loginMediator, m_platform.clock);
    // Posted first: whoever sees the flag clear finds the end already queued.
    m_platform.queue.Post(WM_LOGIN_ENDED, 0, 0);
    m_bLoginRunning = false;
  });
}
