/*
 * Sends and receives IPv4 datagrams over one descriptor, which the destructor closes. Addresses
 * pass through in network byte order, while ports are converted here. A receiver and the thread
 * that stops it share the descriptor and an atomic flag that is never reset, so a shut-down socket
 * cannot receive again.
 */
#include "platform/linux/udp_socket_linux.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

sockaddr_in MakeAddress(uint32_t dwAddr, uint16_t nPort) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  addr.sin_addr.s_addr = dwAddr;
  return addr;
}

}  // namespace

std::unique_ptr<CLinuxUdpSocket> CLinuxUdpSocket::Create() {
  const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return nullptr;
  return std::unique_ptr<CLinuxUdpSocket>(new CLinuxUdpSocket(nFd));
}

CLinuxUdpSocket::~CLinuxUdpSocket() { close(m_nFd); }

bool CLinuxUdpSocket::Bind(uint16_t nPort) { return BindTo(htonl(INADDR_ANY), nPort); }

// Port 0 lets the system pick a free port, which LocalPort then reports.
bool CLinuxUdpSocket::BindTo(uint32_t dwAddr, uint16_t nPort) {
  const sockaddr_in addr = MakeAddress(dwAddr, nPort);
  return bind(m_nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

uint16_t CLinuxUdpSocket::LocalPort() const {
  sockaddr_in addr{};
  socklen_t nLen = sizeof(addr);
  if (getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool CLinuxUdpSocket::SetReceiveTimeout(int nMilliseconds) {
  if (nMilliseconds < 0) return false;
  timeval tv{};
  tv.tv_sec = nMilliseconds / 1000;
  // The remainder keeps tv_usec below one million: 1500 ms gives 1 s and 500000 us.
  tv.tv_usec = (nMilliseconds % 1000) * 1000;
  return setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

bool CLinuxUdpSocket::SendTo(uint32_t dwAddr, uint16_t nPort, const void* pData, size_t nLen) {
  const sockaddr_in addr = MakeAddress(dwAddr, nPort);
  ssize_t nSent;
  do {
    nSent = sendto(m_nFd, pData, nLen, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (nSent < 0 && errno == EINTR);
  return nSent >= 0 && static_cast<size_t>(nSent) == nLen;
}

int CLinuxUdpSocket::ReceiveFrom(void* pBuf, size_t nCapacity, uint32_t& dwFrom) {
  // The result must fit the int of the interface.
  if (nCapacity > INT_MAX) nCapacity = INT_MAX;
  sockaddr_in addr{};
  socklen_t nAddrLen = sizeof(addr);
  ssize_t nGot;
  do {
    if (m_bShutdown.load()) return -1;
    // recvfrom overwrites this length, so each attempt starts from the full size.
    nAddrLen = sizeof(addr);
    nGot = recvfrom(m_nFd, pBuf, nCapacity, 0, reinterpret_cast<sockaddr*>(&addr), &nAddrLen);
  } while (nGot < 0 && errno == EINTR);
  // A shut-down socket wakes its receiver with a zero-length result that is
  // no datagram.
  if (nGot < 0 || m_bShutdown.load()) return -1;
  // Written only on success; a result of 0 here is an empty datagram.
  dwFrom = addr.sin_addr.s_addr;
  return static_cast<int>(nGot);
}

void CLinuxUdpSocket::Shutdown() {
  // Set before the shutdown, so that a receiver it wakes already sees the flag and does not return
  // 0 as for an empty datagram.
  m_bShutdown.store(true);
  // Unconnected UDP answers ENOTCONN but still wakes blocked receivers.
  shutdown(m_nFd, SHUT_RDWR);
}

std::unique_ptr<IUdpSocket> CLinuxUdpSockets::Open() { return CLinuxUdpSocket::Create(); }
