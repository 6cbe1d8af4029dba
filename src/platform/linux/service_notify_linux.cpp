/*
 * Sends one datagram to the Unix socket named by NOTIFY_SOCKET, after turning the name's text form
 * into a socket address, and reports success only when the whole state was sent.
 */
#include "platform/linux/service_notify_linux.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

bool NotifyServiceManager(const std::string& strState) {
  const char* pszSocket = std::getenv("NOTIFY_SOCKET");
  if (pszSocket == nullptr) return false;
  const std::string_view strSocket(pszSocket);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path, or an abstract name written with a leading '@'.
  if (strSocket.size() < 2 || strSocket.size() >= sizeof address.sun_path ||
      (strSocket[0] != '/' && strSocket[0] != '@'))
    return false;
  std::memcpy(address.sun_path, strSocket.data(), strSocket.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  // The length leaves out the terminating null, because in an abstract name every byte counts:
  // "@run" gives the offset of sun_path plus 4.
  const auto nSize = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strSocket.size());
  const int nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return false;
  const ssize_t nSent = sendto(nFd, strState.data(), strState.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), nSize);
  close(nFd);
  return nSent == static_cast<ssize_t>(strState.size());
}
