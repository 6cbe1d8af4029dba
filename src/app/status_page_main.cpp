// quorvel-status-page URL: the online status page in a process of its own,
// so that the client's memory returns to its level once the page is closed
// (the web engine gives nothing back while its process lives). The client
// starts it, reads one line "self-service" per press of that button and one
// line "open URL" per link off the portal that the user follows on standard
// output, and waits for it to end. It ends with "Close", Escape, or
// when its standard input closes (the client has gone).

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "platform/qt/status_page_dlg.h"
#include "platform/qt/web_engine_setup.h"
#include "web/app_link.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvel-status-page URL\n");
    return 2;
  }
  PrepareWebEngine();
  QApplication app(argc, argv);
  QApplication::setApplicationName("quorvel");

  CStatusPageDlg dlg(
      argv[1],
      [] {
        std::fputs("self-service\n", stdout);
        std::fflush(stdout);
      },
      AppLinkCommand,
      [](const std::string& strLink) {
        // Fully encoded by the view: no blank or line break in it.
        std::printf("open %s\n", strLink.c_str());
        std::fflush(stdout);
      });
  // Above the client's window, which stays on top.
  dlg.setWindowFlag(Qt::WindowStaysOnTopHint);

  QSocketNotifier clientGone(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&clientGone, &QSocketNotifier::activated, &dlg, [&] {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) dlg.reject();
  });

  dlg.exec();
  return 0;
}
