/*
 * Hands out UDP sockets that bind to one loopback address and to the port their owner holds at
 * that moment. Each CSocket keeps a reference to the CLoopbackUdpSockets that opened it and
 * reports its binds there through Bound, so the owner must outlive its sockets. Bound stores the
 * ports under the mutex and wakes WaitForBoundPort.
 */
#include "support/net/loopback_udp_sockets.h"

#include <arpa/inet.h>

#include "platform/linux/udp_socket_linux.h"

class CLoopbackUdpSockets::CSocket : public IUdpSocket {
 public:
  CSocket(CLoopbackUdpSockets& owner, std::unique_ptr<CLinuxUdpSocket> socket)
      : m_owner(owner), m_socket(std::move(socket)) {}

  bool Bind(uint16_t nPort) override {
    if (!m_socket->BindTo(m_owner.m_dwAddr, m_owner.Port())) {
      // A failed bind is recorded too; the 0 leaves the last bound port as it was.
      m_owner.Bound(nPort, 0);
      return false;
    }
    // Port() may be 0 for any free port, so the port is read back from the socket.
    m_owner.Bound(nPort, m_socket->LocalPort());
    return true;
  }
  bool SendTo(uint32_t dwAddr, uint16_t nPort, const void* pData, size_t nLen) override {
    return m_socket->SendTo(dwAddr, nPort, pData, nLen);
  }
  int ReceiveFrom(void* pBuf, size_t nCapacity, uint32_t& dwFrom) override {
    return m_socket->ReceiveFrom(pBuf, nCapacity, dwFrom);
  }
  void Shutdown() override { m_socket->Shutdown(); }

 private:
  CLoopbackUdpSockets& m_owner;
  std::unique_ptr<CLinuxUdpSocket> m_socket;
};

CLoopbackUdpSockets::CLoopbackUdpSockets(const char* pszAddress, uint16_t nPort)
    : m_dwAddr(inet_addr(pszAddress)), m_nPort(nPort) {}

void CLoopbackUdpSockets::UsePort(uint16_t nPort) {
  std::lock_guard lock(m_mutex);
  m_nPort = nPort;
}

void CLoopbackUdpSockets::FailOpen() {
  std::lock_guard lock(m_mutex);
  m_bFailOpen = true;
}

uint16_t CLoopbackUdpSockets::Port() const {
  std::lock_guard lock(m_mutex);
  return m_nPort;
}

std::unique_ptr<IUdpSocket> CLoopbackUdpSockets::Open() {
  {
    std::lock_guard lock(m_mutex);
    if (m_bFailOpen) return nullptr;
  }
  auto socket = CLinuxUdpSocket::Create();
  if (!socket) return nullptr;
  return std::make_unique<CSocket>(*this, std::move(socket));
}

void CLoopbackUdpSockets::Bound(uint16_t nRequested, uint16_t nBound) {
  {
    std::lock_guard lock(m_mutex);
    m_requested.push_back(nRequested);
    if (nBound != 0) m_nBound = nBound;
  }
  m_cvBound.notify_all();
}

std::vector<uint16_t> CLoopbackUdpSockets::RequestedPorts() const {
  std::lock_guard lock(m_mutex);
  return m_requested;
}

uint16_t CLoopbackUdpSockets::WaitForBoundPort(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // Once a bind has succeeded this holds for good, so later calls return at once with the newest
  // port.
  m_cvBound.wait_for(lock, timeout, [&] { return m_nBound != 0; });
  return m_nBound;
}
