#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One client per user: the first start holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a later start
// finds the lock taken, sends the first its request (one line, "show" unless
// it says more) over the socket, and ends. Requests that arrive before the
// first has a handler (while it is still starting) wait for the handler.
class CQtSingleInstance : public QObject {
 public:
  // strDirectory: where the lock and the socket live; empty = the user's
  // runtime directory.
  explicit CQtSingleInstance(QString strDirectory = {});
  ~CQtSingleInstance() override;

  // True when this is the only instance; otherwise strRequest, a line that
  // ends with '\n', was offered to the running one, and RequestHandedOver()
  // tells whether it took it.
  bool IsSingleInstance(const std::string& strRequest = "show\n");
  bool RequestHandedOver() const { return m_bHandedOver; }

  // Gives up the lock and the socket, so that a new start works while this
  // process still finishes its work.
  void Release();

  // Called in the first instance with each later start's request line,
  // without its line break; first with those that came before it was set.
  void SetActivationHandler(std::function<void(const std::string&)> fnActivate);

 private:
  void AcceptActivationRequests();
  void Deliver(std::string strRequest);
  static bool HandOver(const QString& strSocketPath, const std::string& strRequest);

  QString m_strDirectory;
  std::unique_ptr<QLockFile> m_pLock;
  QLocalServer m_server;
  std::function<void(const std::string&)> m_fnActivate;
  std::vector<std::string> m_waitingRequests;
  bool m_bHandedOver = false;
};
