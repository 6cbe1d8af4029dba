// The client and the network under it: the adapter's address once a default
// route exists, a login that waits for the network, and the session's link.

#include <algorithm>

#include "guards/adapter_identity.h"
#include "platform/log.h"
#include "platform/resource_ids.h"
#include "shell/client_dlg.h"
#include "shell/timers.h"

void CClientDlg::ReadMac() {
  // The code tells why; only an empty text is reported.
  m_record.m_strMac.clear();
  GetPermanentMac(m_platform.network, m_record.m_strMac);
  if (m_record.m_strMac.empty())
    m_platform.window.MessageBox(
        "Certification can not read the MAC address of network card，Please run this program as "
        "Administrator。",
        "Quorvel", MessageBoxButtons::Ok, MessageBoxIcon::None);
}

bool CClientDlg::ReadMacOnceRouted() {
  if (!m_bMacAwaitsRoute) return true;
  if (GetDefaultRouteIfIndex(m_platform.network) < 0) return false;
  // Cleared first: the box's own loop may bring more news.
  m_bMacAwaitsRoute = false;
  ReadMac();
  return true;
}

void CClientDlg::WaitForNetwork() {
  Log(LogCategory::Shell, "login: waiting for the network");
  m_bLoginAwaitsNetwork = true;
  m_strTipBeforeWait = m_record.m_nid.strTip;
  m_platform.window.SetItemText(IDC_TIME, "Waiting for the network...");
  SetTray(m_record.m_nid.nIconGroup, "Quorvel Client,Waiting for the network.");
  m_platform.queue.SetTimer(TIMER_NETWORK_WAIT, NETWORK_WAIT_MS);
}

void CClientDlg::EndNetworkWait() {
  m_bLoginAwaitsNetwork = false;
  m_platform.queue.KillTimer(TIMER_NETWORK_WAIT);
  m_platform.window.SetItemText(IDC_TIME, "");
  SetTray(m_record.m_nid.nIconGroup, m_strTipBeforeWait);
}

void CClientDlg::OnNetworkWaitOver() {
  if (!m_bLoginAwaitsNetwork) return;
  EndNetworkWait();
  m_bLoginRunning = false;
  m_eLoginView = ELoginView::Idle;
  ShowLoginCommand(false);
  const std::string strSeconds = std::to_string(NETWORK_WAIT_MS / 1000);
  Log(LogCategory::Shell,
      "login: no default route came within " + strSeconds + " s; the login is given up",
      LogLevel::Warning);
  m_platform.window.SetItemText(IDC_TIME, "No network came within " + strSeconds + " s.");
  m_platform.queue.Post(WM_LOGIN_ENDED, 0, 0);
}

void CClientDlg::OnNetworkChanged() {
  const CNetworkNews news = m_platform.networkWatch.TakeNews();
  if (m_bMacAwaitsRoute && news.bAddressesOrRoutes &&
      GetDefaultRouteIfIndex(m_platform.network) >= 0) {
    Log(LogCategory::Shell, "the network has come: a default route exists");
    // The wait ends before the address is read: its box may stand a while.
    const bool bLoginWaits = m_bLoginAwaitsNetwork;
    if (bLoginWaits) EndNetworkWait();
    m_bMacAwaitsRoute = false;
    ReadMac();
    if (bLoginWaits) {
      if (TakeLoginInput(true)) {
        StartLoginThread();
      } else {
        m_bLoginRunning = false;
        m_eLoginView = ELoginView::Idle;
        ShowLoginCommand(false);
        m_platform.queue.Post(WM_LOGIN_ENDED, 0, 0);
      }
    }
  }
  if (m_record.m_nUid <= 0 || m_nSessionIfIndex < 0) return;
  // A new link or route may lead through a portal that has forgotten us.
  m_platform.sessionWatch.RequestConnectivityCheck();
  IMessageQueue& queue = m_platform.queue;
  for (const CNetworkNews::CLinkState& link : news.links) {
    if (link.nIfIndex != m_nSessionIfIndex) continue;
    if (link.bRemoved) return LoseSessionLink("its link was removed");
    // The kernel repeats a link's state with other changes: a grace that
    // runs keeps its start.
    if (!link.bCarrier && !m_bLinkGraceRunning) {
      m_bLinkGraceRunning = true;
      queue.SetTimer(TIMER_LINK_GRACE, LINK_CARRIER_GRACE_MS);
    } else if (link.bCarrier) {
      m_bLinkGraceRunning = false;
      queue.KillTimer(TIMER_LINK_GRACE);
    }
  }
  if (news.bAddressesOrRoutes && m_dwSessionAddress != 0) {
    const std::vector<uint32_t> addresses = m_platform.network.ReadLocalAddresses();
    if (std::find(addresses.begin(), addresses.end(), m_dwSessionAddress) == addresses.end())
      LoseSessionLink("its address was removed");
  }
}

void CClientDlg::FollowSessionLink() {
  m_bLinkGraceRunning = false;
  m_platform.queue.KillTimer(TIMER_LINK_GRACE);
  m_nSessionIfIndex = GetDefaultRouteIfIndex(m_platform.network);
  // The address the portal saw is the session's when it is one of ours; a
  // portal behind a translating router sees another.
  const std::vector<uint32_t> addresses = m_platform.network.ReadLocalAddresses();
  const uint32_t dwClient = m_record.m_dwClientIp;
  const bool bOurs =
      dwClient != 0 && std::find(addresses.begin(), addresses.end(), dwClient) != addresses.end();
  m_dwSessionAddress = bOurs ? dwClient : 0;
}

void CClientDlg::LoseSessionLink(const std::string& strWhy) {
  m_bLinkGraceRunning = false;
  m_platform.queue.KillTimer(TIMER_LINK_GRACE);
  if (m_nSessionIfIndex < 0) return;
  Log(LogCategory::Shell, "the session's link is gone: " + strWhy);
  m_nSessionIfIndex = -1;
  m_dwSessionAddress = 0;
  m_platform.queue.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Link), 0);
}
