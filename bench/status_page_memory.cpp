// The client's memory around one opening of the status page, measured from
// inside a process that stands in for the client: a dialog of the main
// window's size, idle. Prints VmRSS before the page opens, while it is
// shown (loaded, then 3 s), and 10 s after it has closed, with the ratio
// after/before, and the memory of the page's helper processes while shown.
//
// Built twice: status-page-memory-in-process shows CStatusPageDlg in this
// process (Qt WebEngine linked and started here), status-page-memory-viewer
// shows it the way the client does, through the viewer program.
//
// Usage: status-page-memory-... URL [VIEWER]
#include <signal.h>
#include <sys/types.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#ifdef QUORVEL_BENCH_IN_PROCESS
#include "platform/qt/status_page_dlg.h"
#include "platform/qt/web_engine_setup.h"
#include "web/app_link.h"
#else
#include "platform/qt/qt_status_page.h"
#endif

namespace {

long RssKb(const QString& strPid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(strPid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// The children of this process (any thread), and theirs.
std::vector<QString> Descendants(const QString& strPid) {
  std::vector<QString> pids;
  for (const QString& strTask : QDir(QStringLiteral("/proc/%1/task").arg(strPid))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(strPid, strTask));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& child : children.readAll().split(' ')) {
      if (child.trimmed().isEmpty()) continue;
      pids.push_back(QString::fromLatin1(child.trimmed()));
      for (const QString& strGrandchild : Descendants(pids.back())) pids.push_back(strGrandchild);
    }
  }
  return pids;
}

void Wait(int nMs) {
  QEventLoop loop;
  QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
  loop.exec();
}

long SelfRss() { return RssKb(QStringLiteral("self")); }

long ChildrenRss() {
  long nKb = 0;
  for (const QString& strPid : Descendants(QString::number(QCoreApplication::applicationPid())))
    nKb += RssKb(strPid);
  return nKb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [VIEWER]\n", argv[0]);
    return 2;
  }
#ifdef QUORVEL_BENCH_IN_PROCESS
  PrepareWebEngine();
#endif
  QApplication app(argc, argv);
  const std::string strUrl = argv[1];
  QDialog mainWindow;
  mainWindow.resize(312, 309);
  mainWindow.show();
  Wait(2000);
  const long nBefore = SelfRss();
  long nShown = 0;
  long nHelpers = 0;

#ifdef QUORVEL_BENCH_IN_PROCESS
  {
    CStatusPageDlg dlg(
        strUrl, [] {}, AppLinkCommand, {}, &mainWindow);
    QEventLoop loaded;
    QObject::connect(&dlg.Page(), &QWebEngineView::loadFinished, &loaded, &QEventLoop::quit);
    QTimer::singleShot(30000, &loaded, &QEventLoop::quit);
    dlg.show();
    loaded.exec();
    Wait(3000);
    nShown = SelfRss();
    nHelpers = ChildrenRss();
    dlg.accept();
  }
#else
  CQtStatusPage statusPage(
      mainWindow, argc > 2 ? QString::fromLocal8Bit(argv[2]) : CQtStatusPage::DefaultViewer());
  // While the page is up (the call below runs until the viewer ends): the
  // viewer has had as long as the page takes to load in process, then ends.
  QTimer::singleShot(5000, [&] {
    nShown = SelfRss();
    nHelpers = ChildrenRss();
    const std::vector<QString> viewers =
        Descendants(QString::number(QCoreApplication::applicationPid()));
    if (!viewers.empty()) kill(viewers.front().toInt(), SIGTERM);
  });
  statusPage.ShowStatusPage(
      strUrl, [] {}, [](const std::string&) {});
#endif
  Wait(10000);
  const long nAfter = SelfRss();
  std::printf("before_kb=%ld shown_kb=%ld after_kb=%ld helpers_shown_kb=%ld ratio=%.2f\n", nBefore,
              nShown, nAfter, nHelpers, nBefore > 0 ? double(nAfter) / double(nBefore) : 0.0);
  return 0;
}
