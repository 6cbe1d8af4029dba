#pragma once

#include <string>
#include <vector>

#include "platform/single_instance.h"

// ISingleInstance over a lock file and a Unix stream socket beside it,
// "quorvel.lock" and "quorvel.socket" in a folder that only this user may
// write. The lock (flock) says who is first and goes with its process
// however that ends, so a socket file that a crashed run left behind is
// replaced by the next first start. Requests are taken only from peers of
// this user, and handed only to a listener of this user (SO_PEERCRED).
class CLinuxSingleInstance : public ISingleInstance {
 public:
  // strFolder: where the lock and the socket live; empty: DefaultFolder().
  explicit CLinuxSingleInstance(std::string strFolder = {});
  ~CLinuxSingleInstance() override;
  CLinuxSingleInstance(const CLinuxSingleInstance&) = delete;
  CLinuxSingleInstance& operator=(const CLinuxSingleInstance&) = delete;

  // $XDG_RUNTIME_DIR, else a folder of this user's in the temporary folder.
  static std::string DefaultFolder();

  // A start that finds the lock held while the first is not listening yet
  // (both started at once) tries again for a moment before NotTaken.
  EClaim Claim(const std::string& strRequest) override;
  // An epoll descriptor over the socket and the connections still open.
  int RequestsDescriptor() const override { return m_nEpollFd; }
  std::vector<std::string> TakeRequests() override;
  void Release() override;

 private:
  struct CConnection {
    int nFd;
    std::string strReceived;
  };

  bool TryLock();
  void Listen();
  void AcceptConnections();
  // Reads what the connection has sent; true once it is done with (a line,
  // the end, or more than a request).
  bool ReadConnection(CConnection& connection, std::vector<std::string>& requests);
  void Watch(int nFd);

  std::string m_strFolder;
  int m_nLockFd = -1;
  int m_nListenFd = -1;
  int m_nEpollFd = -1;
  std::vector<CConnection> m_connections;
};
