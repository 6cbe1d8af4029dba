/*
 * Runs the status page as a child process and turns what it prints into callbacks. ShowStatusPage
 * starts the viewer, disables the main window and waits in a nested event loop, where the
 * callbacks run on the calling thread. The lambdas hold references to its locals and parameters,
 * all of which outlive that loop.
 */
#include "platform/qt/qt_status_page.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

CQtStatusPage::CQtStatusPage(QWidget& mainWindow, QString strViewer)
    : m_mainWindow(mainWindow), m_strViewer(std::move(strViewer)) {}

QString CQtStatusPage::DefaultViewer() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-status-page");
}

void CQtStatusPage::ShowStatusPage(const std::string& strUrl,
                                   const std::function<void()>& fnSelfService,
                                   const std::function<void(const std::string&)>& fnOpenLink) {
  QProcess viewer;
  viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QEventLoop loop;
  QObject::connect(&viewer, &QProcess::readyReadStandardOutput, &loop, [&] {
    // One signal may bring several lines or part of one; an unfinished line stays buffered until
    // its line break arrives.
    while (viewer.canReadLine()) {
      const QByteArray line = viewer.readLine().trimmed();
      if (line == "self-service")
        fnSelfService();
      else if (line.startsWith("open "))
        fnOpenLink(line.mid(5).toStdString());
    }
  });
  QObject::connect(&viewer, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&viewer, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    // A viewer that fails to start emits no finished signal; other errors must not end the wait
    // while it may still run.
    if (error == QProcess::FailedToStart) loop.quit();
  });
  // The URL is one argument of the viewer; no shell reads it.
  viewer.start(m_strViewer, {QString::fromStdString(strUrl)});
  m_mainWindow.setEnabled(false);
  // A failed start may be reported before the loop runs, when quit() has no effect; exec() would
  // then never return.
  if (viewer.state() != QProcess::NotRunning) loop.exec();
  m_mainWindow.setEnabled(true);
}
