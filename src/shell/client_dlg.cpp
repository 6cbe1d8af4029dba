#include "shell/client_dlg.h"

#include <string>
#include <utility>

#include "guards/local_addresses.h"
#include "messages/message_listener.h"
#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "portal/account_status.h"
#include "portal/heartbeat.h"
#include "portal/login.h"
#include "portal/logout.h"
#include "shell/build_settings.h"
#include "shell/desktop_options.h"
#include "shell/show_message.h"
#include "shell/timers.h"
#include "shell/tray_menu.h"
#include "text/dotted_address.h"
#include "web/web_pages.h"

CBuildSettings CBuildSettings::Defaults() {
  return {QUORVEL_SETTINGS_PASSWORD_KEY, QUORVEL_DISCOVERY_PROBE_ADDRESS};
}

CClientDlg::CClientDlg(const CPlatform& platform, CBuildSettings buildSettings)
    : m_platform(platform), m_buildSettings(std::move(buildSettings)) {
  m_record.m_menuTray = LoadTrayMenu();
  if (m_platform.pNotifications != nullptr)
    m_notificationDisplay.emplace(*m_platform.pNotifications);
  // The queue outlives the dialog, and the handler is removed before the
  // dialog goes.
  m_platform.urlOpener.SetLateFailureHandler(
      [&queue = m_platform.queue] { queue.Post(WM_BROWSER_FAILED, 0, 0); });
}

CClientDlg::~CClientDlg() {
  m_platform.urlOpener.SetLateFailureHandler(nullptr);
  // Nothing the watch finds may reach a window on its way out.
  if (m_platform.pNotifications != nullptr) m_platform.pNotifications->Stop();
  m_platform.sessionWatch.Stop();
  m_platform.networkWatch.Stop();
  // The capture helper ends with the client; nothing it says counts now.
  m_guards.Stop();
  // The listener waits in its receive for ever; it must end before the
  // workers are joined.
  m_listenerStop.Request();
  // The settings work still queued gets a moment to finish; a keyring prompt
  // still open then must not hold the end of the process, and what is left
  // falls back to the file.
  if (m_platform.pSecrets != nullptr && !m_keyringWorker.WaitIdleFor(KEYRING_GRACE))
    m_platform.pSecrets->Cancel();
}

intptr_t CClientDlg::WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  switch (nMsg) {
    case WM_SESSION_STATE:
      return OnSessionState(wParam, lParam);
    case WM_SHOW_MESSAGE:
      return OnShowMessage(wParam, lParam);
    case WM_TRAY_NOTIFY:
      OnTrayNotify(lParam);
      return 0;
    case WM_TRAY_MENU_OPENING:
      RefreshTrayMenu();
      return 0;
    case WM_COMMAND:
      OnCommand(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_KEYRING_PASSWORD:
      OnKeyringPassword();
      return 0;
    case WM_SETTINGS_LOADED:
      if (m_fnSettingsLoaded) std::exchange(m_fnSettingsLoaded, nullptr)();
      return 0;
    case WM_SERVER_FOUND:
      OnServerFound();
      return 0;
    case WM_CLIENT_UPDATE:
      OnClientUpdate();
      return 0;
    case WM_SESSION_LOST:
      OnSessionLost(static_cast<ESessionLoss>(wParam));
      return 0;
    case WM_NETWORK_CHANGED:
      OnNetworkChanged();
      return 0;
    case WM_LOGIN_ENDED:
      OnLoginEnded(wParam == 1);
      return 0;
    case WM_LOGIN_PROGRESS:
      OnLoginProgress(static_cast<ELoginProgress>(wParam));
      return 0;
    case WM_CLOSE:
      return OnClose(wParam);
    case WM_BROWSER_FAILED:
      m_webMediator.ReportNoBrowser();
      return 0;
    case WM_NOTIFICATION_EVENT:
      OnNotificationEvent(wParam);
      return 0;
    default:
      return 0;
  }
}

void CClientDlg::OnTimer(unsigned nIdEvent) {
  IMessageQueue& queue = m_platform.queue;
  switch (nIdEvent) {
    case TIMER_HEARTBEAT: {
      // A server typed as a host name is heard at the address the login reached.
      std::string strTo = m_record.m_strServerIp.Get();
      if (std::string strPortal = m_strPortalAddress.Get();
          !IsPlainDottedAddress(strTo) && !strPortal.empty())
        strTo = std::move(strPortal);
      m_workers.Start([this, strTo, nUid = m_record.m_nUid.load()] {
        HeartbeatThreadProc(strTo, nUid, m_platform.udp);
      });
      m_guards.RunShareChecks();
      // A lone hint lapses at the next heartbeat; a verdict that the capture
      // sets meanwhile stays.
      int32_t nHint = 1;
      m_record.m_nShareState.compare_exchange_strong(nHint, 0);
      break;
    }
    case TIMER_ENFORCE:
      if (m_record.m_nShareState > 1)
        StartLogout("sharing verdict " + std::to_string(m_record.m_nShareState.load()),
                    LogoutAnswer::GoOffline);
      break;
    case TIMER_ARP:
      m_guards.PinGatewayArp();
      break;
    case TIMER_POPUP_DELAY:
      queue.KillTimer(TIMER_POPUP_DELAY);
      queue.SetTimer(TIMER_POPUP_TAIL, POPUP_TAIL_MS);
      break;
    case TIMER_POPUP_TAIL:
      queue.KillTimer(TIMER_POPUP_TAIL);
      break;
    case TIMER_NETWORK_WAIT:
      OnNetworkWaitOver();
      break;
    case TIMER_LINK_GRACE:
      LoseSessionLink("its link has had no carrier for " +
                      std::to_string(LINK_CARRIER_GRACE_MS / 1000) + " s");
      break;
    case TIMER_RECONNECT:
      m_reconnect.OnTimer();
      break;
    default:
      break;
  }
}

void CClientDlg::OnCreate() {
  m_record.m_nid.nIconGroup = IDI_OFFLINE;
  m_record.m_nid.SetTip("Quorvel, Not connected.");
  m_platform.window.AddTrayIcon(m_record.m_nid);
  m_platform.window.PublishTrayMenu(m_record.m_menuTray);
}

void CClientDlg::OnInitDialog() {
  // Before the route is looked at, so that a route coming meanwhile is news.
  if (!m_platform.networkWatch.Start(m_platform.queue, WM_NETWORK_CHANGED))
    Log(LogCategory::Shell, "the network's changes cannot be followed", LogLevel::Warning);
  LoadSettings();
  // A machine whose network comes after the desktop has no default route
  // yet; its adapter is known once one comes.
  m_bMacAwaitsRoute = true;
  if (!ReadMacOnceRouted())
    Log(LogCategory::Shell, "no default route yet: waiting for the network");
  RefreshTrayMenu();
  m_record.m_strVersion = "Version V" + std::to_string(CLIENT_VERSION);
  UpdateData(false);
}

void CClientDlg::AfterFirstPaint() {
  if (std::exchange(m_bStartFinished, true)) return;
  StartKeyringRead();
  GetLocalAddresses(m_platform.network, g_localAddrs.data(), g_localAddrs.size());
  m_guards.StartCapture();
  m_workers.Start([this] { MessageThreadProc(m_messageMediator, m_platform.udp, m_listenerStop); });
  // Off the window thread, and before a login needs them.
  m_workers.Start([] { PrepareLogin(); });
  m_platform.sessionWatch.Start(m_sessionLossPoster);
  if (ReadDesktopOption(m_platform.settings, NOTIFICATIONS_SETTING)) StartNotifications();
}

void CClientDlg::StartNotifications() {
  // Once, and only for a user who chose them: the bus may start a
  // notification server for us.
  if (m_platform.pNotifications == nullptr || std::exchange(m_bNotificationsStarted, true)) return;
  m_platform.pNotifications->Start(m_notificationPoster);
}

void CClientDlg::OnDestroy() {
  int64_t nUid = 0;
  {
    std::lock_guard lock(m_closingMutex);
    m_bClosing = true;
    nUid = m_record.m_nUid;
  }
  if (nUid > 0) Log(LogCategory::Shell, "logout: the client ends");
  // Bounded tightly: the end of a desktop session must not wait on a portal.
  if (nUid > 0 && SendLogout(m_record.m_strServerIp.Get(), nUid, EXIT_LOGOUT_SECONDS) !=
                      LogoutResult::NoConnection)
    m_platform.queue.KillTimer(TIMER_HEARTBEAT);
  m_guards.Unpin();
  m_platform.window.RemoveTrayIcon();
}

void CClientDlg::AfterSettingsLoaded(std::function<void()> fnDone) {
  m_fnSettingsLoaded = std::move(fnDone);
  // The keyring's password is one of the settings, also when the rest of
  // the start has not come yet.
  StartKeyringRead();
  // Behind the keyring's lookup on its worker, so its WM_KEYRING_PASSWORD
  // comes first.
  RunSettingsJob([this] { m_platform.queue.Post(WM_SETTINGS_LOADED, 0, 0); });
}

CClientDlg::EConnectionState CClientDlg::ConnectionState() const {
  if (m_eLoginView == ELoginView::Waiting) return EConnectionState::WaitingForNetwork;
  // A cancelled login that still settles with the portal is no login of the
  // user's any more.
  if (m_eLoginView != ELoginView::Idle) return EConnectionState::LoggingIn;
  // The session id is entered before the go-online post is handled.
  return m_record.m_nUid > 0 ? EConnectionState::Online : EConnectionState::Offline;
}

bool CClientDlg::EnterSession(int64_t nUid) {
  std::lock_guard lock(m_closingMutex);
  if (m_bClosing) return false;
  m_record.m_nUid = nUid;
  return true;
}

intptr_t CClientDlg::OnSessionState(uintptr_t wParam, intptr_t /*lParam*/) {
  if (wParam == 0)
    GoOffline();
  else if (wParam == 1)
    GoOnline();
  return 0;
}

void CClientDlg::GoOffline() {
  // Once per transition: a client that is offline already goes offline
  // again without a word.
  if (std::exchange(m_bOnline, false)) Log(LogCategory::Shell, "offline");
  IMessageQueue& queue = m_platform.queue;
  queue.KillTimer(TIMER_HEARTBEAT);
  queue.KillTimer(TIMER_ENFORCE);
  queue.KillTimer(TIMER_ARP);
  queue.KillTimer(TIMER_LINK_GRACE);
  m_bLinkGraceRunning = false;
  m_nSessionIfIndex = -1;
  m_dwSessionAddress = 0;
  // The gateway's pin lives with the session.
  m_guards.Unpin();
  EnableSessionItems(false);
  for (int nId : {IDC_TIME, IDC_CHECKOUT, IDC_TRAFFIC}) m_platform.window.SetItemText(nId, "");
  m_record.m_nUid = -1;
  SetTray(IDI_OFFLINE, "Quorvel Client,Not connected.");
  m_record.m_nShareState = 0;
  m_record.m_nKeepAlive = 0;
}

void CClientDlg::GoOnline() {
  Log(LogCategory::Shell, "online, heartbeat mode " + std::to_string(m_record.m_nKeepAlive));
  m_bOnline = true;
  IMessageQueue& queue = m_platform.queue;
  m_reconnect.OnOnline();
  // The login that brought the session has concluded.
  if (m_eLoginView == ELoginView::Running) {
    m_eLoginView = ELoginView::Idle;
    ShowLoginCommand(false);
  }
  EnableSessionItems(true);
  StoreSettings();
  SetTray(IDI_ONLINE, "Quorvel Client,Connected.");
  if (m_record.m_nKeepAlive == 1) {
    queue.SetTimer(TIMER_HEARTBEAT, HEARTBEAT_PERIOD_MS);
    queue.SetTimer(TIMER_ENFORCE, ENFORCE_PERIOD_MS);
    m_guards.RunShareChecks();
  }
  queue.SetTimer(TIMER_ARP, ARP_PERIOD_MS);
  FollowSessionLink();
  const CAccountFigures figures{m_record.m_nRemainFlux, m_record.m_tCheckout,
                                m_record.m_nRemainSeconds};
  m_workers.Start(
      [this, figures] { AccountStatusThreadProc(figures, m_accountView, m_platform.clock); });
}

void CClientDlg::EnableSessionItems(bool bOnline) {
  IWindow& window = m_platform.window;
  for (int nId :
       {IDC_SERVER_IP, IDC_USERNAME, IDC_PASSWORD, IDC_DROP, IDC_SAVE_PASSWORD, IDC_LOGIN})
    window.EnableItem(nId, !bOnline);
  window.EnableItem(IDC_LOGOUT, bOnline);
  window.EnableItem(IDC_ONLINE_STATUS, bOnline);
  for (int nId : {ID_TRAY_SELF_SERVICE, ID_TRAY_ONLINE_STATUS, IDC_LOGOUT})
    m_record.m_menuTray.EnableMenuItem(nId, bOnline);
  // A login under way keeps its "Cancel login" item, which gets this state
  // back at its end.
  m_bTrayLoginWasEnabled = !bOnline;
  m_record.m_menuTray.EnableMenuItem(IDC_LOGIN, !bOnline || m_eLoginView != ELoginView::Idle);
  window.PublishTrayMenu(m_record.m_menuTray);
}

void CClientDlg::SetTray(int nIconGroup, const std::string& strTip) {
  m_record.m_nid.nIconGroup = nIconGroup;
  m_record.m_nid.SetTip(strTip);
  m_platform.window.ModifyTrayIcon(m_record.m_nid);
}

intptr_t CClientDlg::OnShowMessage(uintptr_t wParam, intptr_t lParam) {
  // The text lives only for this call.
  const std::string strText = ShowMessageText(lParam);
  const auto nKind = static_cast<int8_t>(wParam & 0xFF);
  m_popupCoalescer.Show(MessageDisplay(), m_platform.clock.Now(), strText, nKind == 0);
  if (nKind == 0) {
    // The portal ended the session itself: it is not to be taken back.
    m_reconnect.Cancel("the portal ended the session");
    // Anyone on the path can send this kind from the portal's address: the
    // session ends at the portal too, so that none is left standing there.
    // When the portal itself ended it, it refuses the logout, which is
    // harmless.
    if (m_record.m_nUid > 0) StartLogout("the server ended the session", LogoutAnswer::Ignore);
    m_platform.queue.Post(WM_SESSION_STATE, 0, 0);
  } else if (nKind == 1)
    m_platform.queue.SetTimer(TIMER_POPUP_DELAY, POPUP_DELAY_MS);
  return 0;
}

IMessageDisplay& CClientDlg::MessageDisplay() {
  if (!m_notificationDisplay || !ReadDesktopOption(m_platform.settings, NOTIFICATIONS_SETTING))
    return m_popupDisplay;
  // Chosen by a later start with --notifications=on: known from the next
  // message on, once the server has been found.
  StartNotifications();
  if (!m_platform.pNotifications->IsAvailable()) return m_popupDisplay;
  return *m_notificationDisplay;
}

void CClientDlg::OnNotificationEvent(uintptr_t wParam) {
  if (wParam == NOTIFICATION_ACTIVATED) {
    m_platform.window.Show(ShowState::Normal);
    m_platform.window.BringToForeground();
    return;
  }
  for (const auto& [strText, bRestoreMain] : m_notificationPoster.TakeFailed())
    m_popupDisplay.Open(strText, bRestoreMain);
}

void CClientDlg::OnTrayNotify(intptr_t lParam) {
  IWindow& window = m_platform.window;
  if (lParam == WM_RBUTTONDOWN) {
    RefreshTrayMenu();
    window.BringToForeground();
    window.TrackTrayMenu(m_record.m_menuTray);
  } else if (lParam == WM_LBUTTONDOWN) {
    window.Show(ShowState::Normal);
    window.BringToForeground();
  }
}

void CClientDlg::OnCommand(int nId) {
  switch (nId) {
    case IDC_LOGIN:
      // The same button and item cancel a login under way. Both are grayed
      // while online; the command that comes all the same (posted by
      // another program, or a cancel behind a login that has concluded)
      // starts no second login over the session that stands.
      if (m_eLoginView != ELoginView::Idle)
        CancelLogin();
      else if (ConnectionState() != EConnectionState::Online)
        OnLogin();
      break;
    case IDC_LOGOUT:
      OnLogout();
      break;
    case ID_TRAY_EXIT:
      m_platform.queue.Post(WM_CLOSE, 0, 0);
      break;
    case ID_TRAY_CLEAR_PASSWORD:
      OnClearPassword();
      break;
    case ID_TRAY_ABOUT:
      m_platform.window.ShowAboutDialog();
      break;
    case IDC_ONLINE_STATUS:
    case ID_TRAY_ONLINE_STATUS:
      OnOnlineStatus();
      break;
    case ID_TRAY_SELF_SERVICE:
      OnSelfService();
      break;
    case ID_TRAY_CHECK_UPDATE:
      OnCheckUpdate();
      break;
    case ID_TRAY_RECONNECT:
      OnToggleReconnect();
      break;
    case ID_TRAY_NOTIFICATIONS:
      OnToggleDesktopOption(ID_TRAY_NOTIFICATIONS, NOTIFICATIONS_SETTING);
      break;
    case ID_TRAY_CLOSE_TO_TRAY:
      OnToggleDesktopOption(ID_TRAY_CLOSE_TO_TRAY, CLOSE_TO_TRAY_SETTING);
      break;
    default:
      break;
  }
}

void CClientDlg::OnOnlineStatus() { OpenOnlineStatus(m_webMediator); }

void CClientDlg::OnSelfService() { OpenSelfService(m_webMediator); }

void CClientDlg::OnCheckUpdate() {
  if (m_platform.window.MessageBox("Do you want to upgrade the client?", "Notes",
                                   MessageBoxButtons::YesNo,
                                   MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  OpenClientUpdate(m_webMediator);
}

void CClientDlg::OnClientUpdate() { OpenClientUpdate(m_webMediator); }

void CClientDlg::OnServerFound() { UpdateData(false); }

void CClientDlg::OnSessionLost(ESessionLoss loss) {
  if (m_record.m_nUid <= 0) return;  // already offline: nothing was lost
  const std::string strText = SessionLossText(loss);
  Log(LogCategory::Shell, "session lost: " + strText);
  // Best effort: a portal that still holds the session would refuse the
  // next login as a second one. A logout already under way says the same.
  if (!m_bLogoutRunning.exchange(true))
    m_workers.Start(
        [this, strServerIp = m_record.m_strServerIp.Get(), nUid = m_record.m_nUid.load()] {
          SendLogout(strServerIp, nUid, EXIT_LOGOUT_SECONDS);
          m_bLogoutRunning = false;
        });
  GoOffline();
  m_platform.window.SetItemText(IDC_TIME, strText);
  m_reconnect.OnSessionLost(strText);
}

void CClientDlg::OnToggleReconnect() {
  const bool bOn = !m_reconnect.IsEnabled();
  m_reconnect.SetEnabled(bOn);
  m_record.m_menuTray.CheckMenuItem(ID_TRAY_RECONNECT, bOn);
  m_platform.window.PublishTrayMenu(m_record.m_menuTray);
}

void CClientDlg::OnToggleDesktopOption(int nCommandId, const char* pszName) {
  const bool bOn = !ReadDesktopOption(m_platform.settings, pszName);
  StoreDesktopOption(m_platform.settings, pszName, bOn);
  m_record.m_menuTray.CheckMenuItem(nCommandId, bOn);
  m_platform.window.PublishTrayMenu(m_record.m_menuTray);
  if (bOn && nCommandId == ID_TRAY_NOTIFICATIONS) StartNotifications();
}

void CClientDlg::RefreshTrayMenu() {
  // The settings may have been changed by a start with --reconnect,
  // --notifications or --close-to-tray.
  CTrayMenu& menu = m_record.m_menuTray;
  menu.CheckMenuItem(ID_TRAY_RECONNECT, m_reconnect.IsEnabled());
  menu.CheckMenuItem(ID_TRAY_NOTIFICATIONS,
                     ReadDesktopOption(m_platform.settings, NOTIFICATIONS_SETTING));
  menu.CheckMenuItem(ID_TRAY_CLOSE_TO_TRAY,
                     ReadDesktopOption(m_platform.settings, CLOSE_TO_TRAY_SETTING));
  m_platform.window.PublishTrayMenu(menu);
}

intptr_t CClientDlg::OnClose(uintptr_t wParam) {
  // Exit, a capture failure and the update end the program in any case;
  // a hidden window needs a shown tray icon to come back by.
  if (wParam != CLOSE_FROM_WINDOW ||
      !ReadDesktopOption(m_platform.settings, CLOSE_TO_TRAY_SETTING) ||
      !m_platform.window.IsTrayIconShown())
    return 0;
  Log(LogCategory::Shell, "the window closes into the tray; the session stays");
  m_platform.window.Show(ShowState::Hidden);
  return CLOSE_KEPT;
}

void CClientDlg::OnLogout() {
  if (m_platform.window.MessageBox("Are you want offline and Logout?", "Notes",
                                   MessageBoxButtons::YesNo,
                                   MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  StartLogout("asked by the user", LogoutAnswer::GoOfflineOrReport);
}

void CClientDlg::StartLogout(const std::string& strReason, LogoutAnswer onPortalAnswer) {
  if (m_bLogoutRunning.exchange(true)) return;
  Log(LogCategory::Shell, "logout: " + strReason);
  m_workers.Start([this, onPortalAnswer, strServerIp = m_record.m_strServerIp.Get(),
                   nUid = m_record.m_nUid.load()] {
    switch (SendLogout(strServerIp, nUid)) {
      case LogoutResult::NoConnection:
        break;
      case LogoutResult::LoggedOut:
        // Not when the client went offline by itself: by now a new session
        // may stand, which this answer is not about.
        if (onPortalAnswer != LogoutAnswer::Ignore) m_platform.queue.Post(WM_SESSION_STATE, 0, 0);
        break;
      case LogoutResult::Refused:
        if (onPortalAnswer == LogoutAnswer::GoOfflineOrReport)
          m_platform.window.MessageBox("Operation failed", "Login Failed", MessageBoxButtons::Ok,
                                       MessageBoxIcon::Error);
        break;
    }
    m_bLogoutRunning = false;
  });
}

void CClientDlg::UpdateData(bool bSaveAndValidate) {
  IWindow& window = m_platform.window;
  if (bSaveAndValidate) {
    m_record.m_strServerIp.Set(window.GetItemText(IDC_SERVER_IP));
    m_record.m_strUserName = window.GetItemText(IDC_USERNAME);
    m_record.m_strPassword = window.GetItemText(IDC_PASSWORD);
    m_record.m_bDrop = window.GetCheck(IDC_DROP) ? 1 : 0;
    m_record.m_bSavePassword = window.GetCheck(IDC_SAVE_PASSWORD) ? 1 : 0;
    return;
  }
  window.SetItemLimit(IDC_SERVER_IP, 30);
  window.SetItemLimit(IDC_USERNAME, 16);
  window.SetItemLimit(IDC_PASSWORD, static_cast<int>(PASSWORD_INPUT_LIMIT));
  window.SetItemText(IDC_SERVER_IP, m_record.m_strServerIp.Get());
  window.SetItemText(IDC_USERNAME, m_record.m_strUserName);
  window.SetItemText(IDC_PASSWORD, m_record.m_strPassword);
  window.SetCheck(IDC_DROP, m_record.m_bDrop == 1);
  window.SetCheck(IDC_SAVE_PASSWORD, m_record.m_bSavePassword == 1);
  window.SetItemText(IDC_VERSION, m_record.m_strVersion);
}
