#pragma once

#include <functional>
#include <string>
#include <thread>

// quorveld's control socket: a Unix stream socket, mode 0600, in a folder
// of its own kept at 0700. A connection is served only when its peer
// (SO_PEERCRED) runs as the daemon's user or as root; it sends one request
// line, gets one answer, and is closed.
class CControlSocketServer {
 public:
  enum class EListen { Listening, AnotherRunning, Failed };

  CControlSocketServer() = default;
  ~CControlSocketServer();
  CControlSocketServer(const CControlSocketServer&) = delete;
  CControlSocketServer& operator=(const CControlSocketServer&) = delete;

  // Makes the folder (when missing) and listens at strPath. A socket file
  // that a live server holds (a connect succeeds, or its lock file
  // "<strPath>.lock" is locked) is left alone: AnotherRunning; one that
  // nobody holds any more is replaced. On Failed, strError says why.
  EListen Listen(const std::string& strPath, std::string& strError);

  // Serves connections on a thread of its own until Stop: fnAnswer gets each
  // request line, without its newline, and returns the whole answer.
  void Start(std::function<std::string(const std::string&)> fnAnswer);
  // Ends the thread, closes the socket and removes its file, if it is still
  // the one this server made.
  void Stop();

 private:
  void Serve();
  void ServeConnection(int nFd);

  std::string m_strPath;
  int m_nLockFd = -1;  // the lock file beside the socket
  int m_nListenFd = -1;
  int m_nStopFd = -1;
  unsigned long m_nInode = 0;
  std::function<std::string(const std::string&)> m_fnAnswer;
  std::thread m_thread;
};

enum class EControlRequest { Answered, NoServer, Denied, Failed };

// Sends strRequest to the server at strPath and reads its answer until it
// closes the connection (at most nMaxAnswer bytes). NoServer: no socket
// there, or nobody listens on it; Denied: the socket is another user's.
EControlRequest SendControlRequest(const std::string& strPath, const std::string& strRequest,
                                   size_t nMaxAnswer, std::string& strAnswer);
