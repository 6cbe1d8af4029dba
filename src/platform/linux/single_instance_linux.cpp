/*
 * Makes one process per folder the first by an exclusive file lock and lets later starts send it a
 * request line over a local socket. Claim tries the lock: the winner begins to listen, a loser
 * offers its request and tries again while nobody listens. The first then collects lines with
 * TakeRequests, which does not block, and its epoll descriptor covers the listener and the open
 * connections. Release undoes this in an order that gives up the lock last.
 */
#include "platform/linux/single_instance_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/log.h"

namespace {

constexpr const char* LOCK_NAME = "quorvel.lock";
constexpr const char* SOCKET_NAME = "quorvel.socket";
// How long a later start keeps trying to reach the first, also for each
// wait of its connect and write.
constexpr int HANDOVER_TIMEOUT_MS = 2000;
constexpr int HANDOVER_RETRY_MS = 20;
// A request is one short line; anything longer is no request of ours.
constexpr size_t MAX_REQUEST = 256;
// Starts that have connected and not yet sent their line: a handful at most.
constexpr size_t MAX_OPEN_CONNECTIONS = 8;
constexpr int LISTEN_BACKLOG = 16;

// NoListener is the one result worth another try: the lock's holder may not be listening yet, or
// may be about to end.
enum class EOffer { Taken, NoListener, Refused };

std::string Errno(const std::string& strWhat) { return strWhat + ": " + std::strerror(errno); }

bool MakeAddress(const std::string& strPath, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused too, so the zeroed address keeps at least one zero byte
  // after the path.
  if (strPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, strPath.data(), strPath.size());
  return true;
}

// Made 0700 when missing. Nobody but this user may write in it: whoever
// can, can put a socket of his own in the first's place.
bool PrepareFolder(const std::string& strFolder) {
  // Makes only the last folder of the path. One that already exists is no error here but has to
  // pass the checks below.
  if (mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    Log(LogCategory::Shell, Errno("single instance: cannot make " + strFolder), LogLevel::Warning);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test.
  if (lstat(strFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Log(LogCategory::Shell,
        "single instance: " + strFolder + " is not a folder that only this user can write",
        LogLevel::Warning);
    return false;
  }
  return true;
}

// The kernel supplies the peer's user ID, so the other side cannot choose what is compared. Both
// ends use this: Offer before it sends, AcceptConnections before it keeps a connection.
bool IsThisUser(int nFd) {
  ucred peer{};
  socklen_t nSize = sizeof peer;
  return getsockopt(nFd, SOL_SOCKET, SO_PEERCRED, &peer, &nSize) == 0 && nSize == sizeof peer &&
         peer.uid == geteuid();
}

// The range from tab to CR also covers LF, VT and FF, so a line ended by CRLF loses its CR here.
std::string Trimmed(std::string_view strText) {
  const auto IsSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!strText.empty() && IsSpace(strText.front())) strText.remove_prefix(1);
  while (!strText.empty() && IsSpace(strText.back())) strText.remove_suffix(1);
  return std::string(strText);
}

// Connects once and sends the whole request. The request has to bring its own line feed, as the
// reader drops a connection that ends without one.
EOffer Offer(const std::string& strPath, std::string_view strRequest) {
  sockaddr_un address{};
  if (!MakeAddress(strPath, address)) return EOffer::Refused;
  const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return EOffer::Refused;
  // Bounds the connect to a full backlog and the write to a full buffer.
  const timeval timeout{HANDOVER_TIMEOUT_MS / 1000, (HANDOVER_TIMEOUT_MS % 1000) * 1000};
  setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (connect(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // ENOENT means there is no socket file yet, ECONNREFUSED that nobody listens behind it. The
    // result is kept before close, which may change errno.
    const bool bNoListener = errno == ENOENT || errno == ECONNREFUSED;
    close(nFd);
    return bNoListener ? EOffer::NoListener : EOffer::Refused;
  }
  if (!IsThisUser(nFd)) {
    close(nFd);
    Log(LogCategory::Shell, "single instance: " + strPath + " is another user's; nothing sent",
        LogLevel::Warning);
    return EOffer::Refused;
  }
  while (!strRequest.empty()) {
    // MSG_NOSIGNAL turns a vanished reader into an error; otherwise SIGPIPE could end this
    // process.
    const ssize_t nSent = send(nFd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR) continue;
    if (nSent <= 0) break;
    strRequest.remove_prefix(static_cast<size_t>(nSent));
  }
  close(nFd);
  // Taken says that the system accepted every byte; no reply from the first is awaited.
  return strRequest.empty() ? EOffer::Taken : EOffer::Refused;
}

}  // namespace

CLinuxSingleInstance::CLinuxSingleInstance(std::string strFolder)
    : m_strFolder(strFolder.empty() ? DefaultFolder() : std::move(strFolder)) {}

CLinuxSingleInstance::~CLinuxSingleInstance() { Release(); }

// The fallback lies in a folder shared between users, so the user ID keeps their names apart: user
// 1000 gets "/tmp/quorvel-1000" when TMPDIR gives no absolute path.
std::string CLinuxSingleInstance::DefaultFolder() {
  const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (pszRuntime != nullptr && pszRuntime[0] == '/') return pszRuntime;
  const char* pszTemporary = std::getenv("TMPDIR");
  const std::string strTemporary =
      pszTemporary != nullptr && pszTemporary[0] == '/' ? pszTemporary : "/tmp";
  return strTemporary + "/quorvel-" + std::to_string(geteuid());
}

ISingleInstance::EClaim CLinuxSingleInstance::Claim(const std::string& strRequest) {
  // Without a folder of its own the start cannot meet another: it runs alone.
  if (!PrepareFolder(m_strFolder)) return EClaim::First;
  const std::string strSocketPath = m_strFolder + "/" + SOCKET_NAME;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(HANDOVER_TIMEOUT_MS);
  for (;;) {
    // The lock is tried anew in each round, so if the first ends while this start waits, this one
    // takes its place.
    if (TryLock()) {
      Listen();
      return EClaim::First;
    }
    // No descriptor means the lock file could not be opened, and the start runs alone. An open
    // descriptor means the lock was not granted, so the request is offered to its holder.
    if (m_nLockFd < 0) return EClaim::First;
    switch (Offer(strSocketPath, strRequest)) {
      case EOffer::Taken:
        return EClaim::HandedOver;
      case EOffer::Refused:
        return EClaim::NotTaken;
      case EOffer::NoListener:
        break;
    }
    // With 20 ms between tries and a limit of 2000 ms, there are at most about 100 rounds.
    if (std::chrono::steady_clock::now() >= deadline) return EClaim::NotTaken;
    std::this_thread::sleep_for(std::chrono::milliseconds(HANDOVER_RETRY_MS));
  }
}

// The descriptor stays open after a failed try and is used again in the next round; Release closes
// it.
bool CLinuxSingleInstance::TryLock() {
  if (m_nLockFd < 0) {
    const std::string strLock = m_strFolder + "/" + LOCK_NAME;
    m_nLockFd = open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_nLockFd < 0) {
      Log(LogCategory::Shell, Errno("single instance: cannot open " + strLock), LogLevel::Warning);
      return false;
    }
  }
  return flock(m_nLockFd, LOCK_EX | LOCK_NB) == 0;
}

// Needs the lock. Any failure here is only logged: the process remains the first, but m_nListenFd
// stays -1 and TakeRequests returns nothing.
void CLinuxSingleInstance::Listen() {
  const std::string strPath = m_strFolder + "/" + SOCKET_NAME;
  sockaddr_un address{};
  if (!MakeAddress(strPath, address)) {
    Log(LogCategory::Shell, "single instance: the socket's path is too long: " + strPath,
        LogLevel::Warning);
    return;
  }
  // The lock is ours: a socket file there is a crashed run's.
  struct stat st {};
  // bind fails on a name that exists, so the old socket has to go first. Anything other than a
  // socket is left in place.
  if (lstat(strPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(strPath.c_str());
  const int nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (nFd < 0) {
    Log(LogCategory::Shell, Errno("single instance: socket"), LogLevel::Warning);
    return;
  }
  // Made 0600 from the start: there is no moment at which others may connect.
  const mode_t oldMask = umask(0177);
  const int nBound = bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // The mask applies to the whole process, so it is put back at once. 0177 leaves 0600 of the full
  // 0777.
  umask(oldMask);
  if (nBound != 0 || listen(nFd, LISTEN_BACKLOG) != 0) {
    Log(LogCategory::Shell, Errno("single instance: cannot listen on " + strPath),
        LogLevel::Warning);
    close(nFd);
    return;
  }
  m_nEpollFd = epoll_create1(EPOLL_CLOEXEC);
  if (m_nEpollFd < 0) {
    Log(LogCategory::Shell, Errno("single instance: epoll"), LogLevel::Warning);
    close(nFd);
    unlink(strPath.c_str());
    return;
  }
  // Set only once everything has worked, because Release takes it as the sign that the socket file
  // is its own to remove.
  m_nListenFd = nFd;
  Watch(m_nListenFd);
}

// Level-triggered, so the epoll descriptor stays readable while input is waiting. Closing a
// connection takes it out of the set, which is why nothing removes it by hand.
void CLinuxSingleInstance::Watch(int nFd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = nFd;
  epoll_ctl(m_nEpollFd, EPOLL_CTL_ADD, nFd, &event);
}

std::vector<std::string> CLinuxSingleInstance::TakeRequests() {
  std::vector<std::string> requests;
  if (m_nListenFd < 0) return requests;
  AcceptConnections();
  for (size_t i = 0; i < m_connections.size();) {
    if (ReadConnection(m_connections[i], requests)) {
      close(m_connections[i].nFd);
      // The next connection moves to index i, so i advances only when nothing was erased.
      m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return requests;
}

void CLinuxSingleInstance::AcceptConnections() {
  for (;;) {
    const int nFd = accept4(m_nListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (nFd < 0) {
      // A connection given up before it was accepted does not end the loop. Other errors do, among
      // them the usual one that no more are waiting.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!IsThisUser(nFd)) {
      Log(LogCategory::Shell, "single instance: refused a connection of another user",
          LogLevel::Warning);
      close(nFd);
      continue;
    }
    // One that never sends its line gives way to the newest.
    if (m_connections.size() >= MAX_OPEN_CONNECTIONS) {
      // New connections are added at the back, so the front one is the oldest.
      close(m_connections.front().nFd);
      m_connections.erase(m_connections.begin());
    }
    m_connections.push_back({nFd, {}});
    Watch(nFd);
  }
}

// True means the connection is finished, whether its line was taken or it is dropped; false means
// the line is still incomplete and the bytes so far are kept for the next call. Only the first
// line counts, and an empty one yields an empty request.
bool CLinuxSingleInstance::ReadConnection(CConnection& connection,
                                          std::vector<std::string>& requests) {
  char buffer[MAX_REQUEST + 1];
  for (;;) {
    const ssize_t nRead = recv(connection.nFd, buffer, sizeof buffer, 0);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (nRead == 0) return true;
    connection.strReceived.append(buffer, static_cast<size_t>(nRead));
    const size_t nEnd = connection.strReceived.find('\n');
    // A line of 256 bytes still counts, with its line feed at index 256. Without a line feed, 256
    // bytes go on waiting and 257 end the connection.
    if (nEnd != std::string::npos && nEnd <= MAX_REQUEST) {
      requests.push_back(Trimmed(std::string_view(connection.strReceived).substr(0, nEnd)));
      return true;
    }
    if (connection.strReceived.size() > MAX_REQUEST) return true;
  }
}

// May run more than once, since each descriptor is set to -1 as it is closed. The lock file itself
// stays: if it were deleted, two starts could each lock a different file of the same name.
void CLinuxSingleInstance::Release() {
  for (const CConnection& connection : m_connections) close(connection.nFd);
  m_connections.clear();
  if (m_nEpollFd >= 0) close(std::exchange(m_nEpollFd, -1));
  if (m_nListenFd >= 0) {
    close(std::exchange(m_nListenFd, -1));
    unlink((m_strFolder + "/" + SOCKET_NAME).c_str());
  }
  // Last: until the file is gone, no other start may take the place.
  if (m_nLockFd >= 0) close(std::exchange(m_nLockFd, -1));
}
