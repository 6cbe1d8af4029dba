#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/udp_socket.h"

// An AF_INET datagram socket. Addresses are in_addr.s_addr values as they
// stand in packets (first octet in the lowest byte); ports are host order.
//
// ReceiveFrom blocks. Another thread unblocks it with Shutdown(), after
// which every ReceiveFrom returns -1; destroy the socket only once no
// thread is inside ReceiveFrom any more (closing the descriptor does not
// wake a blocked receiver on Linux).
class CLinuxUdpSocket : public IUdpSocket {
 public:
  // A new socket, or nullptr when the system refuses one.
  static std::unique_ptr<CLinuxUdpSocket> Create();
  ~CLinuxUdpSocket() override;
  CLinuxUdpSocket(const CLinuxUdpSocket&) = delete;
  CLinuxUdpSocket& operator=(const CLinuxUdpSocket&) = delete;

  // INADDR_ANY:nPort, without SO_REUSEADDR.
  bool Bind(uint16_t nPort) override;
  bool SendTo(uint32_t dwAddr, uint16_t nPort, const void* pData, size_t nLen) override;
  // One datagram, cut to nCapacity bytes; its length, or -1 on failure or
  // after Shutdown().
  int ReceiveFrom(void* pBuf, size_t nCapacity, uint32_t& dwFrom) override;

  // Like Bind, on one local address only (tests give each their own
  // loopback address).
  bool BindTo(uint32_t dwAddr, uint16_t nPort);
  // The bound local port, 0 when not bound.
  uint16_t LocalPort() const;
  // A bound on each ReceiveFrom wait; after it ReceiveFrom returns -1.
  // 0 waits for ever (the default).
  bool SetReceiveTimeout(int nMilliseconds);
  // Wakes a ReceiveFrom blocked in another thread and fails every later one.
  void Shutdown() override;

 private:
  explicit CLinuxUdpSocket(int nFd) : m_nFd(nFd) {}

  const int m_nFd;
  std::atomic<bool> m_bShutdown{false};
};

class CLinuxUdpSockets : public IUdpSockets {
 public:
  std::unique_ptr<IUdpSocket> Open() override;
};
