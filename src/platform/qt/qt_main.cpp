// The client's start and end: one instance per user, the main window with
// its platform, and the destroy routine on every way out (Exit, the close
// box, Escape, the end of the desktop session, SIGTERM, SIGHUP, SIGINT).

#include <QApplication>
#include <clocale>

#include "platform/linux/network_info_linux.h"
#include "platform/linux/secret_store_libsecret.h"
#include "platform/linux/settings_file.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/linux/url_opener_xdg.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/qt/qt_session_end.h"
#include "platform/qt/qt_single_instance.h"
#include "platform/qt/qt_status_page.h"
#include "shell/client_dlg.h"
#include "shell/client_services.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; numbers the
  // program prints keep the C format (a decimal point) in every locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("quorvel");
  // The window hides into the tray; only the destroy routine ends the run.
  QApplication::setQuitOnLastWindowClosed(false);

  CQtSingleInstance instance;
  if (!instance.IsSingleInstance()) return 0;

  CQtMessageQueue queue;
  CQtWindow window(queue);
  CSystemClock clock;
  CSettingsFile settings(CSettingsFile::DefaultPath());
  CLibsecretStore secrets;
  CLinuxUdpSockets udp;
  CLinuxNetworkInfo network;
  CXdgUrlOpener urlOpener;
  CQtStatusPage statusPage(window.Widget(), CQtStatusPage::DefaultViewer());
  CClientServices services;
  CClientDlg dlg(CPlatform{window, queue, clock, settings, udp, urlOpener, statusPage,
                           CLibsecretStore::SessionBusKnown() ? &secrets : nullptr},
                 services);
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
    QApplication::quit();
  };
  queue.SetCloseHandler(fnDestroy);
  CQtSessionEnd sessionEnd(fnDestroy);
  instance.SetActivationHandler([&] {
    window.Show(ShowState::Normal);
    window.BringToForeground();
  });

  dlg.OnCreate();
  dlg.OnInitDialog(network);
  window.Show(ShowState::Normal);
  return QApplication::exec();
}
