#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small POSIX socket helpers shared by the simulator's listeners.

// Dotted IPv4 text to the packet-order value (first octet in the lowest
// byte). False for anything that is not a plain a.b.c.d address.
bool ParseIpv4(std::string_view strText, uint32_t& dwAddress);
std::string FormatIpv4(uint32_t dwAddress);

// A pipe that every poll loop of the simulator watches: once raised it stays
// readable, so one Raise wakes all of them.
class CStopSignal {
 public:
  CStopSignal();
  ~CStopSignal();
  CStopSignal(const CStopSignal&) = delete;
  CStopSignal& operator=(const CStopSignal&) = delete;

  bool IsValid() const { return m_nReadFd >= 0; }
  int Fd() const { return m_nReadFd; }
  void Raise();
  // Makes the signal quiet again, for a restart after Stop.
  void Reset();

 private:
  int m_nReadFd = -1;
  int m_nWriteFd = -1;
};

// Waits until fd is readable (true) or the stop signal is raised (false).
bool WaitReadable(int nFd, const CStopSignal& stop);

// Socket bound to address:port (port 0 = any free port). Returns the fd or -1
// with strError naming the cause; nBoundPort receives the port in use.
int BindTcpListener(uint32_t dwAddress, uint16_t nPort, uint16_t& nBoundPort,
                    std::string& strError);
int BindUdp(uint32_t dwAddress, uint16_t nPort, uint16_t& nBoundPort, std::string& strError);

// One datagram from a socket bound to dwFrom to dwTo:nPort.
bool SendDatagram(uint32_t dwFrom, uint32_t dwTo, uint16_t nPort, std::string_view strPayload,
                  std::string& strError);

// accept() with the peer's address in packet order; -1 on failure.
int AcceptConnection(int nListenFd, uint32_t& dwPeer, uint16_t& nPeerPort);

// One datagram into strBuffer (resized to what arrived); false on failure.
bool ReceiveDatagram(int nFd, std::string& strBuffer, uint32_t& dwFrom, uint16_t& nFromPort);

// Writes all of strData; false when the peer is gone.
bool SendAll(int nFd, std::string_view strData);
