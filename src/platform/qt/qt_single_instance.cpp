#include "platform/qt/qt_single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <utility>

namespace {

constexpr int CONNECT_TIMEOUT_MS = 2000;
// A request is one short line; anything longer is no request of ours.
constexpr qint64 MAX_REQUEST = 256;
// Starts made while the client itself is still starting: a handful at most.
constexpr size_t MAX_WAITING_REQUESTS = 8;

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

bool CQtSingleInstance::IsSingleInstance(const std::string& strRequest) {
  QDir().mkpath(m_strDirectory);
  const QString strSocketPath = QDir(m_strDirectory).filePath("quorvel.socket");
  m_pLock = std::make_unique<QLockFile>(QDir(m_strDirectory).filePath("quorvel.lock"));
  // A lock left by a process that is gone is taken over at once.
  m_pLock->setStaleLockTime(0);
  if (!m_pLock->tryLock(0)) {
    m_bHandedOver = HandOver(strSocketPath, strRequest);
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
      if (!pSocket->canReadLine() && pSocket->bytesAvailable() < MAX_REQUEST) return;
      const QByteArray strLine = pSocket->readLine(MAX_REQUEST).trimmed();
      pSocket->disconnectFromServer();
      Deliver(strLine.toStdString());
    });
    QObject::connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
  }
}

void CQtSingleInstance::SetActivationHandler(std::function<void(const std::string&)> fnActivate) {
  m_fnActivate = std::move(fnActivate);
  // The handler may run a dialog, in whose loop more requests arrive.
  for (std::string& strRequest : std::exchange(m_waitingRequests, {})) m_fnActivate(strRequest);
}

void CQtSingleInstance::Deliver(std::string strRequest) {
  if (m_fnActivate)
    m_fnActivate(strRequest);
  else if (m_waitingRequests.size() < MAX_WAITING_REQUESTS)
    m_waitingRequests.push_back(std::move(strRequest));
}

bool CQtSingleInstance::HandOver(const QString& strSocketPath, const std::string& strRequest) {
  QLocalSocket socket;
  socket.connectToServer(strSocketPath);
  if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) return false;
  socket.write(strRequest.data(), static_cast<qint64>(strRequest.size()));
  const bool bSent = socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
  socket.disconnectFromServer();
  return bSent;
}
