/*
 * Answers one-line requests on a Unix stream socket, and holds the client call that sends them.
 * Listen claims the path and leaves the descriptors and the inode in members that Start and Stop
 * rely on. Start hands the socket to one thread, which polls it beside an eventfd and serves
 * connections one after another. Stop signals that eventfd and joins the thread before it closes
 * anything. Listen also uses the client call, with an empty request, to learn whether a socket
 * file still has a server.
 */
#include "platform/linux/control_socket_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/log.h"

namespace {

// A peer that connects and sends nothing holds one connection this long at most.
constexpr int CONTROL_IO_TIMEOUT_SECONDS = 5;
// Counts the newline, so a request has at most 255 characters before it.
constexpr size_t MAX_REQUEST_LINE = 256;

std::string Errno(const char* pszWhat) {
  return std::string(pszWhat) + ": " + std::strerror(errno);
}

// The path must leave room for a terminating zero, which the clearing of address supplies: with
// Linux's 108 bytes, 107 characters fit and 108 are refused rather than cut short.
bool MakeAddress(const std::string& strPath, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (strPath.empty() || strPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, strPath.data(), strPath.size());
  return true;
}

// The limit applies to each single send or recv, not to the connection as a whole; when it runs
// out, the call fails and the loops here give up.
void SetTimeouts(int nFd) {
  const timeval timeout{CONTROL_IO_TIMEOUT_SECONDS, 0};
  setsockopt(nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The folder of the socket: made 0700 when missing; one that stands must be
// ours, and is then kept at 0700.
bool PrepareFolder(const std::string& strPath, std::string& strError) {
  const size_t nSlash = strPath.rfind('/');
  // Refuses "x.sock", which has no slash, and "/x.sock", whose folder would be the root, since the
  // folder's mode may be changed below.
  if (nSlash == std::string::npos || nSlash == 0) {
    strError = "the socket's path " + strPath + " names no folder of its own";
    return false;
  }
  const std::string strFolder = strPath.substr(0, nSlash);
  if (mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    strError = Errno(("cannot make " + strFolder).c_str());
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder is refused even when its target
  // belongs to this user.
  if (lstat(strFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    strError = strFolder + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(strFolder.c_str(), 0700) != 0) {
    strError = Errno(("cannot make " + strFolder + " private").c_str());
    return false;
  }
  return true;
}

// send may take only part of the data, so the view advances by what went out. MSG_NOSIGNAL turns a
// closed peer into a plain failure instead of a SIGPIPE, which by default ends the process.
bool WriteAll(int nFd, std::string_view strData) {
  while (!strData.empty()) {
    const ssize_t nSent = send(nFd, strData.data(), strData.size(), MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR) continue;
    if (nSent <= 0) return false;
    strData.remove_prefix(static_cast<size_t>(nSent));
  }
  return true;
}

}  // namespace

CControlSocketServer::~CControlSocketServer() { Stop(); }

CControlSocketServer::EListen CControlSocketServer::Listen(const std::string& strPath,
                                                           std::string& strError) {
  sockaddr_un address{};
  if (!MakeAddress(strPath, address)) {
    strError = "the socket's path is empty or too long: " + strPath;
    return EListen::Failed;
  }
  if (!PrepareFolder(strPath, strError)) return EListen::Failed;
  // Held while the server lives: of two starts at the same moment, one
  // finds it taken, and a file that the other has just bound but not yet
  // listens on is never taken for a stale one.
  const std::string strLock = strPath + ".lock";
  // The kernel drops the lock when the process ends, so a lock file left by a crash blocks nobody.
  m_nLockFd = open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_nLockFd < 0) {
    strError = Errno(("cannot open " + strLock).c_str());
    return EListen::Failed;
  }
  if (flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0) {
    close(std::exchange(m_nLockFd, -1));
    return EListen::AnotherRunning;
  }

  struct stat st {};
  if (lstat(strPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      strError = strPath + " exists and is no socket";
      return EListen::Failed;
    }
    std::string strIgnored;
    // An empty request only connects. Denied and Failed count as a running server too, since
    // neither shows the file to be stale.
    if (SendControlRequest(strPath, "", 0, strIgnored) != EControlRequest::NoServer)
      return EListen::AnotherRunning;
    // Left behind by a server that ended without removing it.
    unlink(strPath.c_str());
  }

  const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) {
    strError = Errno("socket");
    return EListen::Failed;
  }
  // Made 0600 from the start: there is no moment at which others may connect.
  const mode_t oldMask = umask(0177);
  // The file gets mode 0777 & ~0177 = 0600. errno is saved because umask and close run before it
  // is examined.
  const int nBound = bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int nBindErrno = errno;
  umask(oldMask);
  if (nBound != 0) {
    close(nFd);
    errno = nBindErrno;
    // Another start got there between the check and the bind.
    if (errno == EADDRINUSE) return EListen::AnotherRunning;
    strError = Errno(("cannot bind " + strPath).c_str());
    return EListen::Failed;
  }
  // stat refills st with the new file's inode, which Stop compares before it removes the file.
  if (listen(nFd, 8) != 0 || stat(strPath.c_str(), &st) != 0) {
    strError = Errno(("cannot listen on " + strPath).c_str());
    close(nFd);
    unlink(strPath.c_str());
    return EListen::Failed;
  }
  m_strPath = strPath;
  m_nListenFd = nFd;
  m_nInode = st.st_ino;
  return EListen::Listening;
}

// Does nothing unless Listen has succeeded, or when the thread already runs. m_fnAnswer is set
// before the thread exists, so the thread can read it without a lock.
void CControlSocketServer::Start(std::function<std::string(const std::string&)> fnAnswer) {
  if (m_nListenFd < 0 || m_thread.joinable()) return;
  m_fnAnswer = std::move(fnAnswer);
  m_nStopFd = eventfd(0, EFD_CLOEXEC);
  if (m_nStopFd < 0) {
    Log(LogCategory::Shell, Errno("control socket: eventfd"), LogLevel::Error);
    return;
  }
  m_thread = std::thread([this] { Serve(); });
}

// Waits for a connection in progress, as the thread looks at the eventfd only between connections.
// The descriptors are closed after the join because the thread polls them until then.
void CControlSocketServer::Stop() {
  if (m_thread.joinable()) {
    const uint64_t nOne = 1;
    [[maybe_unused]] const ssize_t nWritten = write(m_nStopFd, &nOne, sizeof nOne);
    m_thread.join();
  }
  if (m_nStopFd >= 0) close(std::exchange(m_nStopFd, -1));
  if (m_nListenFd >= 0) {
    close(std::exchange(m_nListenFd, -1));
    // A later server may have replaced a file it found stale: that one stays.
    struct stat st {};
    if (lstat(m_strPath.c_str(), &st) == 0 && st.st_ino == m_nInode) unlink(m_strPath.c_str());
  }
  // Last: until the file is gone, no other start may take the place.
  if (m_nLockFd >= 0) close(std::exchange(m_nLockFd, -1));
}

void CControlSocketServer::Serve() {
  pollfd fds[2] = {{m_nListenFd, POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Log(LogCategory::Shell, Errno("control socket: poll"), LogLevel::Error);
      return;
    }
    // Checked before the listening socket, so waiting connections cannot put off a stop.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int nFd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (nFd < 0) continue;
    ServeConnection(nFd);
    close(nFd);
  }
}

void CControlSocketServer::ServeConnection(int nFd) {
  ucred peer{};
  socklen_t nSize = sizeof peer;
  if (getsockopt(nFd, SOL_SOCKET, SO_PEERCRED, &peer, &nSize) != 0 || nSize != sizeof peer) return;
  if (peer.uid != geteuid() && peer.uid != 0) {
    Log(LogCategory::Shell,
        "control socket: refused a connection of user " + std::to_string(peer.uid),
        LogLevel::Warning);
    return;
  }
  SetTimeouts(nFd);
  std::string strLine;
  char buffer[MAX_REQUEST_LINE];
  while (strLine.size() < MAX_REQUEST_LINE && strLine.find('\n') == std::string::npos) {
    // Asks only for the room left: after 200 bytes, at most 56 more, so strLine never passes 256.
    const ssize_t nRead = recv(nFd, buffer, MAX_REQUEST_LINE - strLine.size(), 0);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) break;
    strLine.append(buffer, static_cast<size_t>(nRead));
  }
  const size_t nEnd = strLine.find('\n');
  // No whole line: a probe of a starting server, or a peer that gave up.
  if (nEnd == std::string::npos) return;
  strLine.resize(nEnd);
  WriteAll(nFd, m_fnAnswer(strLine));
}

// strRequest goes out as it is, so it must bring its own newline. On Failed, strAnswer may hold
// the part read so far.
EControlRequest SendControlRequest(const std::string& strPath, const std::string& strRequest,
                                   size_t nMaxAnswer, std::string& strAnswer) {
  strAnswer.clear();
  sockaddr_un address{};
  if (!MakeAddress(strPath, address)) return EControlRequest::NoServer;
  const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return EControlRequest::Failed;
  if (connect(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int nErrno = errno;
    close(nFd);
    if (nErrno == ENOENT || nErrno == ECONNREFUSED) return EControlRequest::NoServer;
    return nErrno == EACCES || nErrno == EPERM ? EControlRequest::Denied : EControlRequest::Failed;
  }
  if (strRequest.empty()) {
    close(nFd);
    return EControlRequest::Answered;
  }
  SetTimeouts(nFd);
  bool bDone = WriteAll(nFd, strRequest);
  char buffer[4096];
  while (bDone) {
    const ssize_t nRead = recv(nFd, buffer, sizeof buffer, 0);
    if (nRead < 0 && errno == EINTR) continue;
    // An error or a timeout fails the request, while a read of 0 leaves bDone true: the server's
    // close marks the end of the answer.
    if (nRead < 0) bDone = false;
    if (nRead <= 0) break;
    // With a limit of 5000, 4096 bytes held and 1000 more arriving make 5096: the request fails
    // and the new bytes are not added.
    if (strAnswer.size() + static_cast<size_t>(nRead) > nMaxAnswer) {
      bDone = false;
      break;
    }
    strAnswer.append(buffer, static_cast<size_t>(nRead));
  }
  close(nFd);
  return bDone ? EControlRequest::Answered : EControlRequest::Failed;
}
