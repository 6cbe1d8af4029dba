#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "guards/network_guards.h"
#include "messages/listener_stop.h"
#include "platform/clock.h"
#include "platform/guard_helper.h"
#include "platform/message_queue.h"
#include "platform/network_info.h"
#include "platform/network_watch.h"
#include "platform/notifications.h"
#include "platform/secret_store.h"
#include "platform/session_watch.h"
#include "platform/settings_store.h"
#include "platform/status_page.h"
#include "platform/top_level_windows.h"
#include "platform/tray.h"
#include "platform/udp_socket.h"
#include "platform/url_opener.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "portal/login_cancel.h"
#include "shell/account_view.h"
#include "shell/guard_mediator.h"
#include "shell/keyring_settings.h"
#include "shell/login_mediator.h"
#include "shell/message_displays.h"
#include "shell/message_mediator.h"
#include "shell/notification_events.h"
#include "shell/popup_coalescer.h"
#include "shell/reconnect_mediator.h"
#include "shell/reconnect_policy.h"
#include "shell/serial_worker.h"
#include "shell/session_loss.h"
#include "shell/session_record.h"
#include "shell/session_watch_events.h"
#include "shell/web_mediator.h"
#include "shell/worker_threads.h"

// Everything the client reaches of its platform.
struct CPlatform {
  IWindow& window;
  IMessageQueue& queue;
  IClock& clock;
  ISettingsStore& settings;
  IUdpSockets& udp;
  IUrlOpener& urlOpener;
  IStatusPage& statusPage;
  INetworkInfo& network;
  ITopLevelWindows& topLevelWindows;
  IGuardHelper& guardHelper;         // the capture helper with its privileges
  INetworkWatch& networkWatch;       // links, addresses and routes as they change
  ISessionWatch& sessionWatch;       // connectivity check and sleep
  ISecretStore* pSecrets = nullptr;  // the user's keyring; null when the session has none
  // The desktop's notifications; null where there are none to use.
  INotifications* pNotifications = nullptr;
};

// Posted by the keyring worker when the saved password has come back.
constexpr unsigned WM_KEYRING_PASSWORD = WM_USER + 103;
// Posted once the stored settings have reached the window; see AfterSettingsLoaded.
constexpr unsigned WM_SETTINGS_LOADED = WM_USER + 104;
// Posted by the login thread when discovery has found the server.
constexpr unsigned WM_SERVER_FOUND = WM_USER + 105;
// Posted by the login thread when the portal refuses this client.
constexpr unsigned WM_CLIENT_UPDATE = WM_USER + 106;
// Posted by whatever learns that the session has ended without a logout of
// ours; wParam is the ESessionLoss.
constexpr unsigned WM_SESSION_LOST = WM_USER + 107;
// Posted by the network watch when links, addresses or routes have changed.
constexpr unsigned WM_NETWORK_CHANGED = WM_USER + 108;
// Posted as a login ends, whichever way it went; wParam is 1 from the login
// thread, 0 from a login that ended before it had one.
constexpr unsigned WM_LOGIN_ENDED = WM_USER + 110;
// Posted by the browser opener's thread when a hand-off that started found
// no browser after all.
constexpr unsigned WM_BROWSER_FAILED = WM_USER + 111;
// Posted by the notifications' thread: wParam NOTIFICATION_ACTIVATED (the
// user invoked a notification's default action) or NOTIFICATION_FAILED (a
// notification could not be shown; its text waits for a popup).
constexpr unsigned WM_NOTIFICATION_EVENT = WM_USER + 112;
constexpr uintptr_t NOTIFICATION_ACTIVATED = 0;
constexpr uintptr_t NOTIFICATION_FAILED = 1;
// Posted by the login thread as it goes; wParam is the ELoginProgress.
constexpr unsigned WM_LOGIN_PROGRESS = WM_USER + 113;

// How long the end of the process waits for keyring work under way.
inline constexpr std::chrono::milliseconds KEYRING_GRACE{2000};

// The password control's input limit, in characters.
inline constexpr size_t PASSWORD_INPUT_LIMIT = 16;

// Build settings as one value, so a test can point them at its own hosts.
struct CBuildSettings {
  std::string strSettingsPasswordKey;
  std::string strDiscoveryProbeAddress;

  static CBuildSettings Defaults();
};

// The main window's logic and the one session record of the process; the
// connection state lives in what the last transition left behind. Worker
// threads never see the record itself: each gets a copy of the values it
// needs, made on the window thread, and hands its results back through the
// small context of its subsystem (CLoginMediator, CAccountView,
// CMessageMediator, CWebMediator, CGuardMediator), so every write to the
// record is here or in those mediators, which only this class can make.
class CClientDlg : public IWindowProc {
 public:
  explicit CClientDlg(const CPlatform& platform,
                      CBuildSettings buildSettings = CBuildSettings::Defaults());
  ~CClientDlg() override;
  CClientDlg(const CClientDlg&) = delete;
  CClientDlg& operator=(const CClientDlg&) = delete;

  intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  void OnTimer(unsigned nIdEvent) override;

  // Window creation: adds the tray icon.
  void OnCreate();
  // Dialog initialisation, what the window needs before it shows: the
  // network watch, the stored settings from the file, the adapter's address
  // (once a default route exists), the version label, the controls filled
  // from the record.
  void OnInitDialog();
  // The rest of the start, which the window does not wait for: the keyring's
  // password, the local address list, the capture, the message listener
  // (which runs until the record goes) and the session watch. Run once,
  // after OnInitDialog; later calls do nothing, so whatever needs it done
  // (a login) may call it too. Needs no window shown.
  void AfterFirstPaint();
  // The destroy routine: marks the record closing, sends the final logout
  // when a session exists, removes the tray icon.
  void OnDestroy();

  // The Login button's handler, also run by a start with --login. Before
  // the adapter's address could be read (no default route yet) it waits for
  // the network, at most NETWORK_WAIT_MS.
  void OnLogin();
  // Runs fnDone on the window thread once what the dialog's initialisation
  // loaded is in the controls, a password from the keyring included; at
  // once (from the queue) without a keyring. The last one given counts.
  void AfterSettingsLoaded(std::function<void()> fnDone);

  // Where the session stands, for a front end that reports it. Window thread.
  enum class EConnectionState { Offline, LoggingIn, Online, WaitingForNetwork };
  EConnectionState ConnectionState() const;

  // The record as it stands, to read. Its atomics and the server address
  // may be read from any thread; the rest on the window thread.
  const CSessionRecord& Record() const { return m_record; }

 private:
  friend class CLoginMediator;
  friend class CMessageMediator;
  friend class CWebMediator;
  friend class CGuardMediator;
  friend class CReconnectMediator;
  // The tests' way to set a record up and to run the routines that the
  // window runs from within (tests/support/client/client_dlg_access.h).
  friend class CClientDlgAccess;

  intptr_t OnSessionState(uintptr_t wParam, intptr_t lParam);
  intptr_t OnShowMessage(uintptr_t wParam, intptr_t lParam);
  void OnTrayNotify(intptr_t lParam);
  void OnCommand(int nId);
  void OnLogout();
  // The Login button and tray item during a login: it ends without a
  // session, and the window says so.
  void CancelLogin();
  // The login thread's end (bFromThread) or a login's end before it had one.
  void OnLoginEnded(bool bFromThread);
  void OnLoginProgress(ELoginProgress progress);
  // The Login button and tray item read "Cancel" while a login runs.
  void ShowLoginCommand(bool bCancel);
  // Starts a login with what the controls hold, at once or once the network
  // has come; false when a login runs or the user name or password is
  // missing (with the warning box only when bWarnMissing). Its end posts
  // WM_LOGIN_ENDED.
  bool StartLogin(bool bWarnMissing);
  // Tray command "Reconnect automatically": turns the automatic login over.
  void OnToggleReconnect();
  // Tray commands "Desktop notifications" and "Close to tray": turn the
  // setting pszName over.
  void OnToggleDesktopOption(int nCommandId, const char* pszName);
  // WM_CLOSE: from the close box or Escape with "close to tray" on and a
  // tray icon shown, the window hides and CLOSE_KEPT keeps the program.
  intptr_t OnClose(uintptr_t wParam);
  // Where messages go now: notifications when the user chose them and a
  // notification server is there, else the popups.
  IMessageDisplay& MessageDisplay();
  // A notification's default action shows the window, as a popup's Close
  // does; a notification that failed becomes a popup after all.
  void OnNotificationEvent(uintptr_t wParam);
  // Connects to the notification server, once, when the user chose it.
  void StartNotifications();
  // The check items read again from their settings, and the menu published.
  void RefreshTrayMenu();
  // Tray command "Clear password": empties the stored values after asking.
  void OnClearPassword();
  // Button 1010 and tray command 32773: the status page of the session.
  void OnOnlineStatus();
  // Tray command 32772: the self-service site in the browser.
  void OnSelfService();
  // Tray command 32775: the client update, after asking.
  void OnCheckUpdate();
  // The portal refused this client: its update opens, and the window closes.
  void OnClientUpdate();
  // Discovery found the server: the controls show the record again.
  void OnServerFound();
  // The session is gone without our logout: offline, with the reason in the
  // log and the status line, and a logout sent in case the portal still
  // holds it.
  void OnSessionLost(ESessionLoss loss);
  // The network watch has news: the adapter's address once a route has come,
  // a login that waited for it, the session's link.
  void OnNetworkChanged();
  // A login waited for the network in vain.
  void OnNetworkWaitOver();

  // Reads the adapter's address into the record and reports an empty one.
  void ReadMac();
  // Reads the adapter's address if it still waits and a default route now
  // exists; false while it must wait on.
  bool ReadMacOnceRouted();
  // The controls into the record and the check of user name and password,
  // with its warning when bWarnMissing; false (and m_bLoginRunning cleared)
  // when one is missing.
  bool TakeLoginInput(bool bWarnMissing);
  // Sets m_bLoginRunning and starts the login, or waits for the network.
  void BeginLogin();
  // The login thread on the record's values; m_bLoginRunning is set.
  void StartLoginThread();
  void WaitForNetwork();
  void EndNetworkWait();
  // Notes the link and address that the session goes online over.
  void FollowSessionLink();
  // The session's link or address is gone (at once, or after the grace).
  void LoseSessionLink(const std::string& strWhy);

  // Loads the stored settings into the record, as the dialog's
  // initialisation does.
  void LoadSettings();
  // Stores the record's settings, as going online does. With a keyring the
  // work runs on the keyring worker, in order with the other settings work.
  void StoreSettings();
  // Once a run, from any thread: a box saying the settings were not saved.
  void ReportSettingsNotSaved();
  // Returns once the keyring work given so far is done; what it found may
  // still wait in the window's queue.
  void WaitForKeyring();

  // Dialog data exchange: true copies the controls into the members, false
  // loads the members (and the input limits) into the controls.
  void UpdateData(bool bSaveAndValidate);

  // A login that went through enters its session id here. False once the
  // destroy routine has run: the login must then log its session out itself.
  bool EnterSession(int64_t nUid);

  void GoOffline();
  void GoOnline();
  void SetTray(int nIconGroup, const std::string& strTip);
  void EnableSessionItems(bool bOnline);
  // What a logout worker does with the portal's answer.
  enum class LogoutAnswer {
    GoOffline,          // "logout_ok" takes the client offline
    GoOfflineOrReport,  // and a refusal is reported
    Ignore,             // the client goes offline by itself
  };
  // Runs SendLogout for the current session on a worker.
  void StartLogout(const std::string& strReason, LogoutAnswer onPortalAnswer);
  // Runs fnJob on the keyring worker when there is a keyring, else at once.
  void RunSettingsJob(std::function<void()> fnJob);
  // Looks the saved password up in the keyring; it reaches the password
  // control through WM_KEYRING_PASSWORD.
  void LoadKeyringPassword();
  // The keyring's lookup that LoadSettings found due, on its worker.
  void StartKeyringRead();
  void OnKeyringPassword();

  CPlatform m_platform;
  const CBuildSettings m_buildSettings;
  CSessionRecord m_record;

  // Set while a login thread runs (a cancelled one included, until the
  // portal's answer is in) or a login waits for the network.
  std::atomic<bool> m_bLoginRunning{false};
  // The login as the window shows it. Window thread only.
  enum class ELoginView {
    Idle,     // none: the button reads "Login"
    Waiting,  // waits for the network
    Queued,   // waits for a cancelled login's thread to end
    Running,  // its thread runs
  };
  ELoginView m_eLoginView = ELoginView::Idle;
  // Set from a login thread's start until its WM_LOGIN_ENDED is handled.
  bool m_bLoginThreadEndPending = false;
  // The running login's; shared with its thread.
  std::shared_ptr<CLoginCancel> m_pLoginCancel;
  // The tray's Login item as it was before the login (grayed before the
  // first offline transition).
  bool m_bTrayLoginWasEnabled = false;
  // Set while a logout request runs on a worker, so ticks do not pile up.
  std::atomic<bool> m_bLogoutRunning{false};
  // The address that the last login's post reached: the heartbeat's
  // destination when the server was typed as a host name, and a sender the
  // message listener takes messages from. Written by the login, read on the
  // window thread and by the listener.
  CSharedText m_strPortalAddress;

  // Window thread only. Set while the adapter's address waits for a default
  // route, which the start did not find.
  bool m_bMacAwaitsRoute = false;
  // Set while a login waits for the network (m_bLoginRunning is set too).
  bool m_bLoginAwaitsNetwork = false;
  std::string m_strTipBeforeWait;
  // The default route's interface when the session went online, and the
  // session's address when it is one of the machine's; -1 and 0: none.
  int m_nSessionIfIndex = -1;
  uint32_t m_dwSessionAddress = 0;
  bool m_bLinkGraceRunning = false;  // TIMER_LINK_GRACE runs

  // Orders a late login's EnterSession against the destroy routine, so that
  // exactly one of them logs a session out.
  std::mutex m_closingMutex;
  bool m_bClosing = false;

  CPopupCoalescer m_popupCoalescer;  // window thread only
  CPopupDisplay m_popupDisplay{m_platform.window};
  std::optional<CNotificationDisplay> m_notificationDisplay;  // with pNotifications
  CNotificationPoster m_notificationPoster{m_platform.queue};
  bool m_bNotificationsStarted = false;  // window thread only
  // What the last transition left behind, for the log. Window thread only.
  bool m_bOnline = false;

  CLoginMediator m_loginMediator{*this};
  CAccountView m_accountView{m_platform.window, m_platform.queue};
  CWebMediator m_webMediator{*this};
  CMessageMediator m_messageMediator{*this};
  CListenerStop m_listenerStop;
  CGuardMediator m_guardMediator{*this};
  CReconnectMediator m_reconnectMediator{*this};
  CReconnectPolicy m_reconnect{m_reconnectMediator, m_platform.queue, m_platform.clock,
                               m_platform.settings};
  CSessionLossPoster m_sessionLossPoster{m_platform.queue};
  CNetworkGuards m_guards{{m_platform.network, m_platform.topLevelWindows, m_platform.guardHelper},
                          m_guardMediator};

  CKeyringSettingsStore m_keyring{m_platform.settings, m_platform.pSecrets};
  std::mutex m_keyringPasswordMutex;
  std::string m_strKeyringPassword;  // handed from the keyring worker, under the mutex
  // False while the keyring holds no password of ours, so a user who does
  // not save passwords is never asked to unlock it. Window thread only.
  bool m_bKeyringMayHold = false;
  bool m_bKeyringReadDue = false;
  bool m_bStartFinished = false;
  std::atomic<bool> m_bSettingsFailureTold = false;
  std::function<void()> m_fnSettingsLoaded;  // window thread only
  CSerialWorker m_keyringWorker;             // after what its jobs use

  // Declared last: joined before the members that the workers use go away.
  CWorkerThreads m_workers;
};
