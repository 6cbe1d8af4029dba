#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// One client per user: the first start holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a later start
// finds the lock taken, asks the first over the socket to show its window,
// and ends.
class CQtSingleInstance : public QObject {
 public:
  // strDirectory: where the lock and the socket live; empty = the user's
  // runtime directory.
  explicit CQtSingleInstance(QString strDirectory = {});
  ~CQtSingleInstance() override;

  // True when this is the only instance; otherwise the running one has been
  // asked to show itself.
  bool IsSingleInstance();

  // Gives up the lock and the socket, so that a new start works while this
  // process still finishes its work.
  void Release();

  // Called in the first instance whenever a later start asks for the window.
  void SetActivationHandler(std::function<void()> fnActivate) {
    m_fnActivate = std::move(fnActivate);
  }

 private:
  void AcceptActivationRequests();
  static bool AskRunningInstanceToShow(const QString& strSocketPath);

  QString m_strDirectory;
  std::unique_ptr<QLockFile> m_pLock;
  QLocalServer m_server;
  std::function<void()> m_fnActivate;
};
