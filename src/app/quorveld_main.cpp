// quorveld: the client's session with no window, for machines without a
// desktop. The same CClientDlg runs over a window and a queue in memory;
// what the window would show goes to the log on stderr in the journal's
// format, and quorvelctl reaches the session through the control socket.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "headless/control_protocol.h"
#include "headless/headless_desktop.h"
#include "headless/headless_queue.h"
#include "headless/headless_window.h"
#include "headless/journal_log.h"
#include "headless/run_settings.h"
#include "platform/linux/control_socket_linux.h"
#include "platform/linux/guard_helper_process.h"
#include "platform/linux/network_capabilities_linux.h"
#include "platform/linux/network_info_linux.h"
#include "platform/linux/network_watch_linux.h"
#include "platform/linux/secret_file_linux.h"
#include "platform/linux/secret_store_libsecret.h"
#include "platform/linux/service_notify_linux.h"
#include "platform/linux/session_watch_gdbus.h"
#include "platform/linux/settings_file.h"
#include "platform/linux/signal_watch_linux.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/linux/x11_top_level_windows.h"
#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/client_dlg.h"
#include "shell/logged_settings.h"

namespace {

constexpr char USAGE[] =
    "Usage: quorveld [--config FILE] [--password-file FILE] [--system] [--help] [--version]\n"
    "Keeps this machine logged in to the portal, without a window.\n"
    "\n"
    "  --config FILE         the settings file (default: the window's own)\n"
    "  --password-file FILE  the password, on the first line of a file only its owner\n"
    "                        can read\n"
    "  --system              run as the system service: control socket\n"
    "                        /run/quorvel/control (or $RUNTIME_DIRECTORY/control),\n"
    "                        no keyring\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "\n"
    "quorvelctl status|login|logout talks to a running quorveld.\n";

// The one question the session asks that this front end can be asked:
// quorvelctl logout is the user's own Logout.
constexpr char LOGOUT_QUESTION[] = "Are you want offline and Logout?";

struct CDaemonOptions {
  std::string strConfig;
  std::string strPasswordFile;
  bool bSystem = false;
  bool bHelp = false;
  bool bVersion = false;
  std::string strError;
};

CDaemonOptions ParseOptions(int argc, char** argv) {
  CDaemonOptions options;
  for (int i = 1; i < argc && options.strError.empty(); ++i) {
    const std::string_view strArg = argv[i];
    std::string* pValue = nullptr;
    std::string_view strName = strArg.substr(0, strArg.find('='));
    if (strName == "--config")
      pValue = &options.strConfig;
    else if (strName == "--password-file")
      pValue = &options.strPasswordFile;
    if (pValue != nullptr) {
      if (strName.size() < strArg.size())
        *pValue = std::string(strArg.substr(strName.size() + 1));
      else if (i + 1 < argc)
        *pValue = argv[++i];
      else
        options.strError = std::string(strName) + " needs a value";
      if (options.strError.empty() && pValue->empty())
        options.strError = std::string(strName) + " needs a value";
    } else if (strArg == "--system") {
      options.bSystem = true;
    } else if (strArg == "--help") {
      options.bHelp = true;
    } else if (strArg == "--version") {
      options.bVersion = true;
    } else {
      options.strError = "unknown argument " + std::string(strArg);
    }
  }
  return options;
}

std::string EnvironmentValue(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue != nullptr ? pszValue : "";
}

// "" when it cannot be known: no runtime folder.
std::string ControlSocketPath(bool bSystem) {
  if (bSystem) {
    const std::string strRuntime = EnvironmentValue("RUNTIME_DIRECTORY");
    // systemd may list several folders, separated by ':'; the first is ours.
    if (!strRuntime.empty() && strRuntime[0] == '/')
      return strRuntime.substr(0, strRuntime.find(':')) + "/control";
    return "/run/quorvel/control";
  }
  const std::string strRuntime = EnvironmentValue("XDG_RUNTIME_DIR");
  if (strRuntime.empty() || strRuntime[0] != '/') return "";
  return strRuntime + "/quorvel/control";
}

// The password that stands before the keyring and the stored settings:
// --password-file, then the service's credential. False: the start fails,
// with its message printed.
bool ReadGivenPassword(const CDaemonOptions& options, std::optional<std::string>& password) {
  std::string strSecret;
  std::string strError;
  if (!options.strPasswordFile.empty()) {
    switch (ReadSecretFile(options.strPasswordFile, true, strSecret, strError)) {
      case ESecretFile::Read:
        password = std::move(strSecret);
        return true;
      case ESecretFile::Exposed:
        std::fprintf(stderr,
                     "quorveld: %s can be read by others; make it readable by its owner only "
                     "(chmod 600).\n",
                     options.strPasswordFile.c_str());
        return false;
      case ESecretFile::Missing:
        strError = "no such file";
        break;
      case ESecretFile::Unreadable:
        break;
    }
    std::fprintf(stderr, "quorveld: cannot read %s: %s\n", options.strPasswordFile.c_str(),
                 strError.c_str());
    return false;
  }
  const std::string strCredentials = EnvironmentValue("CREDENTIALS_DIRECTORY");
  if (strCredentials.empty()) return true;
  const std::string strPath = strCredentials + "/quorvel-password";
  switch (ReadSecretFile(strPath, false, strSecret, strError)) {
    case ESecretFile::Read:
      password = std::move(strSecret);
      return true;
    case ESecretFile::Missing:
      return true;
    case ESecretFile::Exposed:
      strError = "not a regular file";
      break;
    case ESecretFile::Unreadable:
      break;
  }
  std::fprintf(stderr, "quorveld: cannot read %s: %s\n", strPath.c_str(), strError.c_str());
  return false;
}

const char* StateName(CClientDlg::EConnectionState state) {
  switch (state) {
    case CClientDlg::EConnectionState::LoggingIn:
      return "logging-in";
    case CClientDlg::EConnectionState::Online:
      return "online";
    case CClientDlg::EConnectionState::WaitingForNetwork:
      return "waiting-for-network";
    case CClientDlg::EConnectionState::Offline:
      break;
  }
  return "offline";
}

// The session as quorvelctl status shows it; on the loop thread.
CControlAnswer StatusAnswer(const CClientDlg& dlg, CHeadlessWindow& window) {
  const CSessionRecord& record = dlg.Record();
  const CClientDlg::EConnectionState state = dlg.ConnectionState();
  CControlAnswer answer{true, "", {}};
  answer.fields = {{"state", StateName(state)},
                   {"server", record.m_strServerIp.Get()},
                   {"user", record.m_strUserName}};
  if (state == CClientDlg::EConnectionState::Online) {
    answer.fields.emplace_back("traffic", window.GetItemText(IDC_TRAFFIC));
    answer.fields.emplace_back("time", window.GetItemText(IDC_TIME));
    answer.fields.emplace_back("checkout", window.GetItemText(IDC_CHECKOUT));
    // Only the figures that set a limit or a date.
    if (record.m_nRemainFlux > 0)
      answer.fields.emplace_back("remain_flux", std::to_string(record.m_nRemainFlux));
    if (record.m_nRemainSeconds > 0)
      answer.fields.emplace_back("remain_seconds", std::to_string(record.m_nRemainSeconds));
    if (record.m_tCheckout > 0)
      answer.fields.emplace_back("checkout_time", std::to_string(record.m_tCheckout));
  }
  if (const std::optional<std::string> strFailure = window.LastFailure())
    answer.fields.emplace_back("last_failure", *strFailure);
  return answer;
}

CControlAnswer Refused(std::string strReason) { return {false, std::move(strReason), {}}; }

// quorvelctl login and logout, as the two buttons; on the loop thread.
CControlAnswer CommandAnswer(EControlCommand command, CClientDlg& dlg, CHeadlessWindow& window) {
  using EState = CClientDlg::EConnectionState;
  const EState state = dlg.ConnectionState();
  if (state == EState::LoggingIn) return Refused("a login is under way");
  if (state == EState::WaitingForNetwork) return Refused("a login waits for the network");
  if (command == EControlCommand::Login) {
    if (state == EState::Online) return Refused("already online");
    if (window.GetItemText(IDC_USERNAME).empty() || window.GetItemText(IDC_PASSWORD).empty())
      return Refused("no user name or password is set");
    dlg.WindowProc(WM_COMMAND, IDC_LOGIN, 0);
  } else {
    if (state != EState::Online) return Refused("not online");
    dlg.WindowProc(WM_COMMAND, IDC_LOGOUT, 0);
  }
  return {true, "", {}};
}

std::string Answer(const std::string& strRequest, CHeadlessMessageQueue& queue, CClientDlg& dlg,
                   CHeadlessWindow& window) {
  const std::optional<EControlCommand> command = ParseControlRequest(strRequest);
  if (!command) return FormatControlAnswer(Refused("unknown request"));
  CControlAnswer answer = Refused("quorveld is ending");
  queue.Invoke([&] {
    answer = *command == EControlCommand::Status ? StatusAnswer(dlg, window)
                                                 : CommandAnswer(*command, dlg, window);
  });
  return FormatControlAnswer(answer);
}

// Removes the sink before it goes, so that no late line reaches it.
struct CLogSinkInstalled {
  explicit CLogSinkInstalled(ILogSink& sink) { SetLogSink(&sink); }
  ~CLogSinkInstalled() { SetLogSink(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread, so that every thread leaves the end signals to the watch.
  CSignalWatch::BlockEndSignals();
  // The capture helper is the one that needs privileges; a service that was
  // given them for it keeps them only to pass on.
  if (std::string strError; !KeepNetworkCapabilitiesForHelper(strError)) {
    std::fprintf(stderr, "quorveld: %s\n", strError.c_str());
    return 1;
  }

  const CDaemonOptions options = ParseOptions(argc, argv);
  if (!options.strError.empty()) {
    std::fprintf(stderr, "quorveld: %s\n\n%s", options.strError.c_str(), USAGE);
    return 2;
  }
  if (options.bHelp) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (options.bVersion) {
    std::printf("quorveld %d\n", CLIENT_VERSION);
    return 0;
  }

  const std::string strSettingsPath =
      options.strConfig.empty() ? CSettingsFile::DefaultPath() : options.strConfig;
  if (strSettingsPath.empty()) {
    std::fputs("quorveld: no settings file: HOME is not set; use --config FILE\n", stderr);
    return 1;
  }
  if (!options.strConfig.empty() && !std::ifstream(options.strConfig)) {
    std::fprintf(stderr, "quorveld: cannot read the settings file %s\n", options.strConfig.c_str());
    return 1;
  }
  std::optional<std::string> givenPassword;
  if (!ReadGivenPassword(options, givenPassword)) return 1;

  const std::string strSocketPath = ControlSocketPath(options.bSystem);
  if (strSocketPath.empty()) {
    std::fputs("quorveld: XDG_RUNTIME_DIR is not set, so the control socket has no place\n",
               stderr);
    return 1;
  }
  CControlSocketServer controlServer;
  std::string strError;
  switch (controlServer.Listen(strSocketPath, strError)) {
    case CControlSocketServer::EListen::Listening:
      break;
    case CControlSocketServer::EListen::AnotherRunning:
      std::fprintf(stderr, "quorveld: another quorveld is running (%s).\n", strSocketPath.c_str());
      return 1;
    case CControlSocketServer::EListen::Failed:
      std::fprintf(stderr, "quorveld: cannot listen on %s: %s\n", strSocketPath.c_str(),
                   strError.c_str());
      return 1;
  }

  CJournalLogSink logSink(stderr);
  const CLogSinkInstalled logSinkInstalled(logSink);

  CHeadlessMessageQueue queue;
  CHeadlessWindow window({{LOGOUT_QUESTION, MessageBoxAnswer::Yes}});
  window.SetTipHandler([](const std::string& strTip) { NotifyServiceManager("STATUS=" + strTip); });
  CSystemClock clock;
  CSettingsFile settingsFile(strSettingsPath);
  // The system service's file is the administrator's (and read-only to the
  // service): the session's own values stay in memory for the run.
  CRunSettings runSettings(settingsFile);
  CLoggedSettingsStore settings(options.bSystem ? static_cast<ISettingsStore&>(runSettings)
                                                : settingsFile);
  CLibsecretStore keyring;
  CLoggedSecretStore secrets(keyring);
  const bool bKeyring = !options.bSystem && !givenPassword && CLibsecretStore::SessionBusKnown();
  CLinuxUdpSockets udp;
  CLinuxNetworkInfo network;
  CNoBrowser browser;
  CNoStatusPage statusPage;
  // The sharing tools' windows can be looked for only on a display.
  const bool bDisplay = !EnvironmentValue("DISPLAY").empty();
  CX11TopLevelWindows x11Windows;
  CNoTopLevelWindows noWindows;
  ITopLevelWindows& topLevelWindows =
      bDisplay ? static_cast<ITopLevelWindows&>(x11Windows) : noWindows;
  CGuardHelperProcess guardHelper(CGuardHelperProcess::DefaultProgram());
  CLinuxNetworkWatch networkWatch;
  CGdbusSessionWatch sessionWatch;
  CClientDlg dlg(CPlatform{window, queue, clock, settings, udp, browser, statusPage, network,
                           topLevelWindows, guardHelper, networkWatch, sessionWatch,
                           bKeyring ? &secrets : nullptr});
  queue.Attach(dlg);

  // The end of the run: SIGTERM, SIGINT or SIGHUP, or the session's own end (the
  // capture failed, the portal wants another client). The destroy routine
  // as the window runs it.
  std::atomic<bool> bSignalled{false};
  int nExitCode = 0;
  bool bDestroyed = false;
  queue.SetCloseHandler([&] {
    if (std::exchange(bDestroyed, true)) return;
    if (!bSignalled) nExitCode = 1;
    Log(LogCategory::Shell, bSignalled ? "ending" : "the session cannot go on: ending",
        bSignalled ? LogLevel::Info : LogLevel::Error);
    dlg.OnDestroy();
    queue.Shutdown();
  });
  CSignalWatch signalWatch;
  if (!signalWatch.Start([&](int /*nSignal*/) {
        bSignalled = true;
        queue.Post(WM_CLOSE, 0, 0);
      })) {
    std::fputs("quorveld: cannot watch SIGTERM, SIGINT and SIGHUP\n", stderr);
    return 1;
  }

  dlg.OnCreate();
  dlg.OnInitDialog();
  // No window to paint: the rest of the start follows at once.
  dlg.AfterFirstPaint();
  // In place of what the settings gave; a keyring answer then leaves it.
  if (givenPassword) window.SetItemText(IDC_PASSWORD, *givenPassword);
  dlg.AfterSettingsLoaded([&] {
    if (window.GetItemText(IDC_USERNAME).empty() || window.GetItemText(IDC_PASSWORD).empty()) {
      Log(LogCategory::Shell,
          "no user name (uname) in " + strSettingsPath +
              " or no password from a password file, the credential quorvel-password, the "
              "keyring or the settings",
          LogLevel::Error);
      queue.Post(WM_CLOSE, 0, 0);
      return;
    }
    controlServer.Start(
        [&](const std::string& strRequest) { return Answer(strRequest, queue, dlg, window); });
    NotifyServiceManager("READY=1");
    dlg.OnLogin();
  });
  queue.Run();
  // Requests still waiting for the loop were dropped by its end.
  controlServer.Stop();
  signalWatch.Stop();
  NotifyServiceManager("STOPPING=1");
  return nExitCode;
}
