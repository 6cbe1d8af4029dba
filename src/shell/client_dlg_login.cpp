#include "platform/resource_ids.h"
#include "portal/login.h"
#include "portal/portal_connection.h"
#include "shell/client_dlg.h"

void CClientDlg::OnLogin() {
  // A login already on its way keeps the record to itself.
  if (m_bLoginRunning.exchange(true)) return;
  UpdateData(true);
  IWindow& window = m_platform.window;
  const char* pszMissing = m_strUserName.empty()   ? "Username are not correct"
                           : m_strPassword.empty() ? "Password are not correct"
                                                   : nullptr;
  if (pszMissing) {
    window.MessageBox(pszMissing, "Login Failed", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    window.SetFocusItem(m_strUserName.empty() ? IDC_USERNAME : IDC_PASSWORD);
    m_bLoginRunning = false;
    return;
  }
  CLoginInput input;
  input.strServerIp = GetServerIp();
  input.strUserName = m_strUserName;
  input.strPassword = m_strPassword;
  input.strMac = m_strMac;
  input.strLastDay = m_strLastDay;
  input.bDrop = m_bDrop;
  input.nTimeDiff = m_nTimeDiff;
  input.strDiscoveryProbeAddress = m_buildSettings.strDiscoveryProbeAddress;
  m_workers.Start([this, input = std::move(input)] {
    LoginThreadProc(input, m_loginMediator, m_platform.clock);
    m_bLoginRunning = false;
  });
}

std::string CClientDlg::FetchNotice() {
  CPortalConnection connection;
  return connection.GetUrl("http://" + GetServerIp() + "/get_msg.php");
}
