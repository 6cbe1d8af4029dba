/*
 * Wraps the IPv4 socket calls used by the simulator, together with a pipe that interrupts waiting
 * threads. Addresses are 32-bit numbers in packet order, with the first octet in the lowest byte;
 * MakeAddress and PacketOrder convert them at the system calls, and ports are in host order
 * outside them. WaitReadable polls the pipe beside the socket without reading from it, so one
 * Raise wakes every waiter and stays in force until Reset drains it. Descriptors returned by the
 * bind and accept functions are the caller's to close.
 */
#include "sim_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

sockaddr_in MakeAddress(uint32_t dwAddress, uint16_t nPort) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  // Taking the bytes out by shifts gives the same result on any host byte order: 0x0100007f
  // becomes 7f 00 00 01, which is 127.0.0.1.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(dwAddress), static_cast<unsigned char>(dwAddress >> 8),
      static_cast<unsigned char>(dwAddress >> 16), static_cast<unsigned char>(dwAddress >> 24)};
  std::memcpy(&addr.sin_addr, bytes, 4);
  return addr;
}

uint32_t PacketOrder(const in_addr& address) {
  unsigned char bytes[4];
  std::memcpy(bytes, &address, 4);
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

std::string Endpoint(uint32_t dwAddress, uint16_t nPort) {
  return FormatIpv4(dwAddress) + ":" + std::to_string(nPort);
}

// Binds a fresh socket of the given type; the caller listens when it wants.
int BindSocket(int nType, uint32_t dwAddress, uint16_t nPort, uint16_t& nBoundPort,
               std::string& strError) {
  int nFd = socket(AF_INET, nType | SOCK_CLOEXEC, 0);
  if (nFd < 0) {
    strError = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  // A restarted simulator must not wait for old connections in TIME_WAIT.
  int nOn = 1;
  if (nType == SOCK_STREAM) setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
  sockaddr_in addr = MakeAddress(dwAddress, nPort);
  if (bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    strError = "cannot bind " + Endpoint(dwAddress, nPort) + ": " + std::strerror(errno);
    close(nFd);
    return -1;
  }
  // With port 0 the system picks a free port, and only getsockname can tell which one; a fixed
  // port simply comes back unchanged.
  socklen_t nLen = sizeof addr;
  getsockname(nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
  nBoundPort = ntohs(addr.sin_port);
  return nFd;
}

}  // namespace

bool ParseIpv4(std::string_view strText, uint32_t& dwAddress) {
  in_addr addr{};
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy. On
  // failure dwAddress is left untouched.
  if (inet_pton(AF_INET, std::string(strText).c_str(), &addr) != 1) return false;
  dwAddress = PacketOrder(addr);
  return true;
}

std::string FormatIpv4(uint32_t dwAddress) {
  return std::to_string(dwAddress & 0xff) + "." + std::to_string((dwAddress >> 8) & 0xff) + "." +
         std::to_string((dwAddress >> 16) & 0xff) + "." + std::to_string(dwAddress >> 24);
}

CStopSignal::CStopSignal() {
  int fds[2];
  // Non-blocking at both ends: Raise cannot hang on a full pipe, and the loop in Reset ends when
  // the pipe is empty instead of waiting for more.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    m_nReadFd = fds[0];
    m_nWriteFd = fds[1];
  }
}

CStopSignal::~CStopSignal() {
  if (m_nReadFd >= 0) close(m_nReadFd);
  if (m_nWriteFd >= 0) close(m_nWriteFd);
}

void CStopSignal::Raise() {
  const char cByte = 1;
  // A write that fails because the pipe is full loses nothing, since the unread bytes already
  // there keep the signal raised.
  if (m_nWriteFd >= 0) (void)!write(m_nWriteFd, &cByte, 1);
}

void CStopSignal::Reset() {
  char buffer[64];
  while (m_nReadFd >= 0 && read(m_nReadFd, buffer, sizeof buffer) > 0) {
  }
}

bool WaitReadable(int nFd, const CStopSignal& stop) {
  pollfd fds[2] = {{nFd, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
  for (;;) {
    int nReady = poll(fds, 2, -1);
    if (nReady < 0 && errno == EINTR) continue;
    // The stop signal is tested first, so it wins even when the socket has data waiting.
    if (nReady < 0 || fds[1].revents != 0) return false;
    // A hang-up or an error counts as readable too; the caller's next recv or accept then reports
    // it.
    if (fds[0].revents != 0) return true;
  }
}

int BindTcpListener(uint32_t dwAddress, uint16_t nPort, uint16_t& nBoundPort,
                    std::string& strError) {
  int nFd = BindSocket(SOCK_STREAM, dwAddress, nPort, nBoundPort, strError);
  if (nFd >= 0 && listen(nFd, 64) != 0) {
    strError = "cannot listen on " + Endpoint(dwAddress, nPort) + ": " + std::strerror(errno);
    close(nFd);
    return -1;
  }
  return nFd;
}

int BindUdp(uint32_t dwAddress, uint16_t nPort, uint16_t& nBoundPort, std::string& strError) {
  return BindSocket(SOCK_DGRAM, dwAddress, nPort, nBoundPort, strError);
}

bool SendDatagram(uint32_t dwFrom, uint32_t dwTo, uint16_t nPort, std::string_view strPayload,
                  std::string& strError) {
  uint16_t nUnused = 0;
  // Binding to dwFrom with port 0 fixes the source address the receiver sees and leaves the source
  // port to the system.
  int nFd = BindUdp(dwFrom, 0, nUnused, strError);
  if (nFd < 0) return false;
  sockaddr_in to = MakeAddress(dwTo, nPort);
  ssize_t nSent = sendto(nFd, strPayload.data(), strPayload.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (nSent != static_cast<ssize_t>(strPayload.size()))
    strError = "cannot send to " + Endpoint(dwTo, nPort) + ": " + std::strerror(errno);
  close(nFd);
  return nSent == static_cast<ssize_t>(strPayload.size());
}

int AcceptConnection(int nListenFd, uint32_t& dwPeer, uint16_t& nPeerPort) {
  sockaddr_in peer{};
  socklen_t nLen = sizeof peer;
  int nFd = accept4(nListenFd, reinterpret_cast<sockaddr*>(&peer), &nLen, SOCK_CLOEXEC);
  dwPeer = PacketOrder(peer.sin_addr);
  nPeerPort = ntohs(peer.sin_port);
  return nFd;
}

bool ReceiveDatagram(int nFd, std::string& strBuffer, uint32_t& dwFrom, uint16_t& nFromPort) {
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short; the
  // buffer is then shrunk to what arrived.
  strBuffer.resize(65536);
  sockaddr_in from{};
  socklen_t nLen = sizeof from;
  ssize_t nRead = recvfrom(nFd, strBuffer.data(), strBuffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &nLen);
  strBuffer.resize(nRead < 0 ? 0 : static_cast<size_t>(nRead));
  dwFrom = PacketOrder(from.sin_addr);
  nFromPort = ntohs(from.sin_port);
  // An empty datagram is a success with an empty buffer, unlike a zero from a TCP recv.
  return nRead >= 0;
}

bool SendAll(int nFd, std::string_view strData) {
  while (!strData.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. A send may take only part of the data, so the loop goes on with
    // the rest.
    ssize_t nSent = send(nFd, strData.data(), strData.size(), MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR) continue;
    if (nSent <= 0) return false;
    strData.remove_prefix(static_cast<size_t>(nSent));
  }
  return true;
}
