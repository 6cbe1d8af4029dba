#pragma once

#include <QString>
#include <QWidget>

#include "platform/status_page.h"

// The status page as the viewer program (quorvel-status-page) shows it: the
// client itself never loads the web engine. Modal the way a dialog is: the
// main window takes no input and the window thread keeps handling its
// messages until the viewer has ended. A viewer that cannot start shows
// nothing. The viewer's output lines: "self-service" for a press of that
// button, "open URL" for a link that the user followed off the portal.
class CQtStatusPage : public IStatusPage {
 public:
  CQtStatusPage(QWidget& mainWindow, QString strViewer);
  void ShowStatusPage(const std::string& strUrl, const std::function<void()>& fnSelfService,
                      const std::function<void(const std::string&)>& fnOpenLink) override;

  // quorvel-status-page beside the running program.
  static QString DefaultViewer();

 private:
  QWidget& m_mainWindow;
  const QString m_strViewer;
};
