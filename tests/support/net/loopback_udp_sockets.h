#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/udp_socket.h"
#include "support/platform/test_wait.h"

// Real sockets that bind one loopback address of the test's own instead of
// every address: Bind(nPort) takes the port the test chose (0 = any free
// one) and records the port it was asked for. So no test holds a port that
// a running client or another test needs, and a test can hold the port
// itself to make the bind fail.
class CLoopbackUdpSockets : public IUdpSockets {
 public:
  explicit CLoopbackUdpSockets(const char* pszAddress = "127.0.0.1", uint16_t nPort = 0);

  std::unique_ptr<IUdpSocket> Open() override;

  // Binds from now on take nPort.
  void UsePort(uint16_t nPort);
  // Open returns nullptr from now on.
  void FailOpen();

  uint32_t Address() const { return m_dwAddr; }
  // The ports asked for by the binds so far, in order.
  std::vector<uint16_t> RequestedPorts() const;
  // The port the last successful bind got; waits for one. 0 on time-out.
  uint16_t WaitForBoundPort(std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT) const;

 private:
  class CSocket;
  uint16_t Port() const;
  void Bound(uint16_t nRequested, uint16_t nBound);

  const uint32_t m_dwAddr;
  mutable std::mutex m_mutex;
  uint16_t m_nPort;
  bool m_bFailOpen = false;
  mutable std::condition_variable m_cvBound;
  std::vector<uint16_t> m_requested;
  uint16_t m_nBound = 0;
};
