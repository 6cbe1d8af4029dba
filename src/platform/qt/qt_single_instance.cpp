#include "platform/qt/qt_single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr int kConnectTimeoutMs = 2000;
const char kShowRequest[] = "show\n";

QString RuntimeDirectory() {
  QString strDirectory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (strDirectory.isEmpty()) strDirectory = QDir::tempPath();
  return strDirectory;
}

}  // namespace

CQtSingleInstance::CQtSingleInstance(QString strDirectory)
    : m_strDirectory(strDirectory.isEmpty() ? RuntimeDirectory() : std::move(strDirectory)) {}

CQtSingleInstance::~CQtSingleInstance() { Release(); }

void CQtSingleInstance::Release() {
  m_server.close();
  if (m_pLock) m_pLock->unlock();
}

bool CQtSingleInstance::IsSingleInstance() {
  QDir().mkpath(m_strDirectory);
  const QString strSocketPath = QDir(m_strDirectory).filePath("quorvel.socket");
  m_pLock = std::make_unique<QLockFile>(QDir(m_strDirectory).filePath("quorvel.lock"));
  // A lock left by a process that is gone is taken over at once.
  m_pLock->setStaleLockTime(0);
  if (!m_pLock->tryLock(0)) {
    AskRunningInstanceToShow(strSocketPath);
    return false;
  }
  QLocalServer::removeServer(strSocketPath);
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&m_server, &QLocalServer::newConnection, this,
                   [this] { AcceptActivationRequests(); });
  m_server.listen(strSocketPath);
  return true;
}

void CQtSingleInstance::AcceptActivationRequests() {
  while (QLocalSocket* pSocket = m_server.nextPendingConnection()) {
    QObject::connect(pSocket, &QLocalSocket::readyRead, pSocket, [this, pSocket] {
      if (pSocket->readAll().startsWith("show") && m_fnActivate) m_fnActivate();
      pSocket->disconnectFromServer();
    });
    QObject::connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
  }
}

bool CQtSingleInstance::AskRunningInstanceToShow(const QString& strSocketPath) {
  QLocalSocket socket;
  socket.connectToServer(strSocketPath);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(kShowRequest);
  const bool bSent = socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.disconnectFromServer();
  return bSent;
}
