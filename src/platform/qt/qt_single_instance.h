#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

// One client per user: the first start holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a later start
// finds the lock taken, sends the first its request (one line, "show" unless
// it says more) over the socket, and ends.
class CQtSingleInstance : public QObject {
 public:
  // strDirectory: where the lock and the socket live; empty = the user's
  // runtime directory.
  explicit CQtSingleInstance(QString strDirectory = {});
  ~CQtSingleInstance() override;

  // True when this is the only instance; otherwise strRequest, a line that
  // ends with '\n', has been handed to the running one.
  bool IsSingleInstance(const std::string& strRequest = "show\n");

  // Gives up the lock and the socket, so that a new start works while this
  // process still finishes its work.
  void Release();

  // Called in the first instance with each later start's request line,
  // without its line break.
  void SetActivationHandler(std::function<void(const std::string&)> fnActivate) {
    m_fnActivate = std::move(fnActivate);
  }

 private:
  void AcceptActivationRequests();
  static bool HandOver(const QString& strSocketPath, const std::string& strRequest);

  QString m_strDirectory;
  std::unique_ptr<QLockFile> m_pLock;
  QLocalServer m_server;
  std::function<void(const std::string&)> m_fnActivate;
};
