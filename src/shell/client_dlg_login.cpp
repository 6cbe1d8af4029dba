#include "platform/log.h"
#include "platform/resource_ids.h"
#include "portal/login.h"
#include "shell/client_dlg.h"

void CClientDlg::OnLogin() {
  m_reconnect.Cancel("the user logs in");
  StartLogin(true);
}

bool CClientDlg::StartLogin(bool bWarnMissing) {
  // A login on the screen, or waiting for the network, keeps the record to
  // itself.
  if (m_eLoginView != ELoginView::Idle) return false;
  if (!TakeLoginInput(bWarnMissing)) return false;
  if (m_bLoginThreadEndPending) {
    // A cancelled login still waits for the portal's answer, to log out a
    // session that it brings; this one follows it, so that the two never
    // meet at the portal.
    m_eLoginView = ELoginView::Queued;
    ShowLoginCommand(true);
    m_platform.window.SetItemText(IDC_TIME, LoginProgressText(m_record.m_strServerIp.Get().empty()
                                                                  ? ELoginProgress::Discovering
                                                                  : ELoginProgress::Exchanging));
    return true;
  }
  BeginLogin();
  // After the start: the login never waits for the window.
  ShowLoginCommand(true);
  return true;
}

void CClientDlg::BeginLogin() {
  // A thread whose end has been handled clears the flag right after its post.
  m_bLoginRunning.wait(true);
  m_bLoginRunning = true;
  if (!ReadMacOnceRouted()) {
    m_eLoginView = ELoginView::Waiting;
    WaitForNetwork();
    return;
  }
  StartLoginThread();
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
  const ELoginProgress start =
      input.strServerIp.empty() ? ELoginProgress::Discovering : ELoginProgress::Exchanging;
  m_eLoginView = ELoginView::Running;
  m_bLoginThreadEndPending = true;
  auto pCancel = std::make_shared<CLoginCancel>();
  m_pLoginCancel = pCancel;
  m_workers.Start([this, input = std::move(input), pCancel] {
    LoginThreadProc(input, m_loginMediator, m_platform.clock, *pCancel);
    // Posted first: whoever sees the flag clear finds the end already queued.
    m_platform.queue.Post(WM_LOGIN_ENDED, 1, 0);
    m_bLoginRunning = false;
    m_bLoginRunning.notify_all();
  });
  // Shown by the window thread while the login is on its way, which never
  // waits for the window; what the login posts comes after this.
  m_platform.window.SetItemText(IDC_TIME, LoginProgressText(start));
}

void CClientDlg::CancelLogin() {
  switch (m_eLoginView) {
    case ELoginView::Idle:
      return;
    case ELoginView::Waiting:
      EndNetworkWait();
      m_bLoginRunning = false;
      m_platform.queue.Post(WM_LOGIN_ENDED, 0, 0);
      break;
    case ELoginView::Queued:
      break;
    case ELoginView::Running:
      // Too late once the login has concluded: its box or going online follows.
      if (!m_pLoginCancel->Cancel()) return;
      break;
  }
  m_eLoginView = ELoginView::Idle;
  m_reconnect.Cancel("the user cancelled the login");
  Log(LogCategory::Shell, "login cancelled by the user");
  m_platform.window.SetItemText(IDC_TIME, "Login cancelled.");
  ShowLoginCommand(false);
}

void CClientDlg::OnLoginEnded(bool bFromThread) {
  if (bFromThread) m_bLoginThreadEndPending = false;
  if (bFromThread && m_eLoginView == ELoginView::Running) {
    m_eLoginView = ELoginView::Idle;
    ShowLoginCommand(false);
  } else if (bFromThread && m_eLoginView == ELoginView::Queued) {
    m_eLoginView = ELoginView::Idle;
    BeginLogin();
  }
  m_reconnect.OnLoginEnded();
}

void CClientDlg::OnLoginProgress(ELoginProgress progress) {
  // What a cancelled login still says is no longer the window's.
  if (m_eLoginView != ELoginView::Running) return;
  m_platform.window.SetItemText(IDC_TIME, LoginProgressText(progress));
}

void CClientDlg::ShowLoginCommand(bool bCancel) {
  CTrayMenu& menu = m_record.m_menuTray;
  if (bCancel) {
    const CTrayMenuItem* pItem = menu.Find(IDC_LOGIN);
    m_bTrayLoginWasEnabled = pItem != nullptr && pItem->bEnabled;
    menu.EnableMenuItem(IDC_LOGIN, true);
  } else {
    menu.EnableMenuItem(IDC_LOGIN, m_bTrayLoginWasEnabled);
  }
  menu.SetMenuItemText(IDC_LOGIN, bCancel ? "Cancel login" : "Login");
  m_platform.window.PublishTrayMenu(menu);
  m_platform.window.SetItemText(IDC_LOGIN, bCancel ? "Cancel" : "Login");
}
