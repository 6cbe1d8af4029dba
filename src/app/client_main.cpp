// The client's start and end: the command line, one instance per user, the
// main window with its platform, and the destroy routine on every way out
// (Exit, the close box, Escape, the end of the desktop session, SIGTERM,
// SIGHUP, SIGINT).

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "platform/linux/bus_on_demand.h"
#include "platform/linux/guard_helper_process.h"
#include "platform/linux/network_info_linux.h"
#include "platform/linux/network_watch_linux.h"
#include "platform/linux/secret_store_libsecret.h"
#include "platform/linux/settings_file.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/linux/url_opener_xdg.h"
#include "platform/linux/x11_top_level_windows.h"
#include "platform/log.h"
#include "platform/qt/font_config_warm_up.h"
#include "platform/qt/qt_autostart.h"
#include "platform/qt/qt_command_line.h"
#include "platform/qt/qt_log.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/qt/qt_platform_choice.h"
#include "platform/qt/qt_session_end.h"
#include "platform/qt/qt_single_instance.h"
#include "platform/qt/qt_status_page.h"
#include "platform/resource_ids.h"
#include "shell/client_dlg.h"
#include "shell/desktop_options.h"
#include "shell/logged_settings.h"
#include "shell/reconnect_policy.h"
#include "shell/start_options.h"

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

// Stores the setting pszName as the switch asks; false when it could not.
bool StoreSwitch(CSettingsFile& settings, CQtCommandLine::Switch value, const char* pszName) {
  if (value == CQtCommandLine::Switch::Keep) return true;
  if (StoreDesktopOption(settings, pszName, value == CQtCommandLine::Switch::On)) return true;
  std::fprintf(stderr, "quorvel: could not store the %s setting in %s\n", pszName,
               settings.Path().c_str());
  return false;
}

// Help, version, errors and the autostart, reconnect, notifications and
// close-to-tray switches: answered without a window, so they work where
// there is no display.
int RunWithoutWindow(const CQtCommandLine& line) {
  if (!line.strError.isEmpty()) {
    std::fprintf(stderr, "quorvel: %s\n\n%s", qPrintable(line.strError),
                 qPrintable(CommandLineHelp()));
    return 2;
  }
  if (line.bHelp) {
    std::fputs(qPrintable(CommandLineHelp()), stdout);
    return 0;
  }
  if (line.bVersion) {
    std::printf("quorvel %d\n", CLIENT_VERSION);
    return 0;
  }
  if (line.reconnect != CQtCommandLine::Reconnect::Keep) {
    CSettingsFile settings(CSettingsFile::DefaultPath());
    if (!StoreReconnectSetting(settings, line.reconnect == CQtCommandLine::Reconnect::On)) {
      std::fprintf(stderr, "quorvel: could not store the reconnect setting in %s\n",
                   settings.Path().c_str());
      return 1;
    }
  }
  {
    CSettingsFile settings(CSettingsFile::DefaultPath());
    if (!StoreSwitch(settings, line.notifications, NOTIFICATIONS_SETTING) ||
        !StoreSwitch(settings, line.closeToTray, CLOSE_TO_TRAY_SETTING))
      return 1;
  }
  if (line.autostart == CQtCommandLine::Autostart::Keep) return 0;
  const bool bOn = line.autostart == CQtCommandLine::Autostart::On;
  const bool bDone = bOn ? WriteAutostartEntry(QByteArray::fromStdString(AutostartEntry(
                               QCoreApplication::applicationFilePath().toStdString())))
                         : RemoveAutostartEntry();
  if (!bDone) {
    std::fprintf(stderr, "quorvel: could not %s %s\n", bOn ? "write" : "remove",
                 qPrintable(AutostartEntryPath()));
    return 1;
  }
  return 0;
}

// Removes the sink before it goes, so that no late line reaches it.
struct CLogSinkInstalled {
  explicit CLogSinkInstalled(ILogSink& sink) { SetLogSink(&sink); }
  ~CLogSinkInstalled() { SetLogSink(nullptr); }
};

// Runs fnThen once, from the event loop, after the window's first paint: the
// work of the start that the window does not need then competes with
// nothing the user sees first. A window that stays hidden, or one that no
// paint reaches within AFTER_PAINT_LATEST_MS, runs it all the same.
class CAfterFirstPaint : public QObject {
 public:
  static constexpr int AFTER_PAINT_LATEST_MS = 2000;

  CAfterFirstPaint(QWidget& window, std::function<void()> fnThen)
      : m_window(window), m_fnThen(std::move(fnThen)) {
    if (window.isVisible()) {
      window.installEventFilter(this);
      QTimer::singleShot(AFTER_PAINT_LATEST_MS, this, [this] { RunSoon(); });
    } else {
      RunSoon();
    }
  }

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pWatched == &m_window && pEvent->type() == QEvent::Paint) RunSoon();
    return false;
  }

 private:
  // After the paint has been handled and its picture sent to the display.
  void RunSoon() {
    m_window.removeEventFilter(this);
    if (!m_fnThen) return;
    QTimer::singleShot(0, this, std::exchange(m_fnThen, nullptr));
  }

  QWidget& m_window;
  std::function<void()> m_fnThen;
};

}  // namespace

int main(int argc, char** argv) {
  const CQtCommandLine line = ParseCommandLine(ArgumentsOf(argc, argv));
  if (line.EndsAtOnce()) {
    QCoreApplication core(argc, argv);
    return RunWithoutWindow(line);
  }
  // The log goes to stderr, where the desktop session's journal takes it,
  // also when Qt could write to the journal itself.
  if (qEnvironmentVariableIsEmpty("QT_FORCE_STDERR_LOGGING"))
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
  ChooseQtPlatform();

  CFontConfigWarmUp fontConfig;
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; numbers the
  // program prints keep the C format (a decimal point) in every locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("quorvel");
  // The window hides into the tray; only the destroy routine ends the run.
  QApplication::setQuitOnLastWindowClosed(false);
  CQtLogSink logSink;
  const CLogSinkInstalled logSinkInstalled(logSink);
  // The window's first font is resolved as the window is built.
  fontConfig.Wait();

  const CStartOptions options{line.bHidden, line.bLogin};
  CQtSingleInstance instance(std::make_unique<CLinuxSingleInstance>());
  if (!instance.IsSingleInstance(HandoverRequest(options))) {
    if (instance.RequestHandedOver()) return 0;
    std::fprintf(stderr, "quorvel: another Quorvel is running but did not take this start\n");
    return 1;
  }

  CQtMessageQueue queue;
  CQtWindow window(queue);
  CSystemClock clock;
  CSettingsFile settingsFile(CSettingsFile::DefaultPath());
  CLoggedSettingsStore settings(settingsFile);
  COnDemandSecretStore keyring(logSink);
  CLoggedSecretStore secrets(keyring);
  CLinuxUdpSockets udp;
  CLinuxNetworkInfo network;
  CXdgUrlOpener urlOpener;
  CQtStatusPage statusPage(window.Widget(), CQtStatusPage::DefaultViewer());
  CX11TopLevelWindows topLevelWindows;
  CGuardHelperProcess guardHelper(CGuardHelperProcess::DefaultProgram());
  CLinuxNetworkWatch networkWatch;
  COnDemandSessionWatch sessionWatch(logSink);
  COnDemandNotifications notifications(logSink);
  CClientDlg dlg(CPlatform{window, queue, clock, settings, udp, urlOpener, statusPage, network,
                           topLevelWindows, guardHelper, networkWatch, sessionWatch,
                           CLibsecretStore::SessionBusKnown() ? &secrets : nullptr,
                           &notifications});
  queue.Attach(dlg);

  bool bDestroyed = false;
  const auto fnDestroy = [&] {
    if (bDestroyed) return;
    bDestroyed = true;
    window.Show(ShowState::Hidden);
    dlg.OnDestroy();
    // Workers still on their way must not wait for a window that is gone,
    // and a new start must not wait for them.
    queue.Shutdown();
    window.Shutdown();
    instance.Release();
    // exit(), not quit(): the destroy routine has run, and quit() would first
    // ask every window to close, which a standing dialog may refuse. Every
    // event loop ends, also one that a status page runs.
    QCoreApplication::exit(0);
  };
  queue.SetCloseHandler(fnDestroy);
  CQtSessionEnd sessionEnd(fnDestroy);

  // Acts on the options of this start and of every later one handed over.
  bool bExplainedNoTray = false;
  // bHandedOver: the options of a later start, whose window must come to the
  // front of whatever the user has open now.
  const auto fnStart = [&](const CStartOptions& startOptions, bool bHandedOver) {
    const CStartDecision decision = DecideStart(
        startOptions,
        {CQtWindow::IsTrayAvailable(),
         !window.GetItemText(IDC_USERNAME).empty() && !window.GetItemText(IDC_PASSWORD).empty(),
         dlg.Record().m_nUid > 0});
    if (decision.bShowWindow) {
      window.Show(ShowState::Normal);
      if (bHandedOver) window.BringToForeground();
    }
    if (decision.bLogin) {
      // A login needs the whole start: the capture watches the session.
      dlg.AfterFirstPaint();
      dlg.OnLogin();
    }
    if (decision.bExplainNoTray && !bExplainedNoTray) {
      bExplainedNoTray = true;
      Log(LogCategory::Shell, "no system tray on this desktop: the window stays shown");
      // After the login has started, which must not wait for the box.
      QTimer::singleShot(0, &app, [&window] {
        window.MessageBox(
            "This desktop shows no tray icons, so Quorvel keeps its window open instead of "
            "starting hidden.",
            "Quorvel", MessageBoxButtons::Ok, MessageBoxIcon::Information);
      });
    }
  };
  // Later starts are acted on once this one's own start is done: during the
  // start-up box the window holds no settings yet, and a handed-over --login
  // would find no user name.
  const auto fnStartThenTakeHandovers = [&] {
    fnStart(options, false);
    instance.SetActivationHandler([&](const std::string& strRequest) {
      if (const std::optional<CStartOptions> handed = ParseHandoverRequest(strRequest))
        fnStart(*handed, true);
    });
  };

  dlg.OnCreate();
  dlg.OnInitDialog();
  std::unique_ptr<CAfterFirstPaint> pAfterFirstPaint;
  // A password kept in the keyring reaches the window after the keyring has
  // answered, and --login needs it there: that start waits for no paint.
  if (options.bLogin) {
    dlg.AfterFirstPaint();
    dlg.AfterSettingsLoaded(fnStartThenTakeHandovers);
  } else {
    fnStartThenTakeHandovers();
    pAfterFirstPaint =
        std::make_unique<CAfterFirstPaint>(window.Widget(), [&dlg] { dlg.AfterFirstPaint(); });
  }
  return QApplication::exec();
}
