#include "platform/resource_ids.h"
#include "portal/login.h"
#include "shell/client_dlg.h"

void CClientDlg::OnLogin() {
  // A login already on its way, or waiting for the network, keeps the
  // record to itself.
  if (m_bLoginRunning.exchange(true)) return;
  if (!TakeLoginInput()) return;
  if (!ReadMacOnceRouted()) {
    WaitForNetwork();
    return;
  }
  StartLoginThread();
}

bool CClientDlg::TakeLoginInput() {
  UpdateData(true);
  IWindow& window = m_platform.window;
  const CSessionRecord& record = m_record;
  const char* pszMissing = record.m_strUserName.empty()   ? "Username are not correct"
                           : record.m_strPassword.empty() ? "Password are not correct"
                                                          : nullptr;
  if (pszMissing) {
    window.MessageBox(pszMissing, "Login Failed", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    window.SetFocusItem(record.m_strUserName.empty() ? IDC_USERNAME : IDC_PASSWORD);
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
    m_bLoginRunning = false;
  });
}
