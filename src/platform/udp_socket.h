#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// An IPv4 datagram socket. Addresses are held as in packets: first octet in
// the lowest byte.
class IUdpSocket {
 public:
  virtual ~IUdpSocket() = default;
  // Any local address, port nPort, without address reuse: a port that
  // another socket holds fails.
  virtual bool Bind(uint16_t nPort) = 0;
  virtual bool SendTo(uint32_t dwAddr, uint16_t nPort, const void* pData, size_t nLen) = 0;
  // Blocks for one datagram; its length, or -1 on failure.
  virtual int ReceiveFrom(void* pBuf, size_t nCapacity, uint32_t& dwFrom) = 0;
  // From another thread: wakes a blocked ReceiveFrom, and every ReceiveFrom
  // fails from then on.
  virtual void Shutdown() = 0;
};

class IUdpSockets {
 public:
  virtual ~IUdpSockets() = default;
  // A new socket, or nullptr when none can be created.
  virtual std::unique_ptr<IUdpSocket> Open() = 0;
};
