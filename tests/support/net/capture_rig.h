#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/net/own_network_namespace.h"

// An IPv4 UDP packet with a valid header checksum; addresses as in packets
// (first octet in the lowest byte), ports in host order.
std::vector<unsigned char> UdpPacket(uint32_t dwSource, uint32_t dwDestination,
                                     uint16_t wSourcePort, uint16_t wDestinationPort,
                                     const std::string& strPayload);
// The same for one TCP segment (PSH and ACK, a 20-byte header, no TCP
// checksum: the capture sees it before anyone checks).
std::vector<unsigned char> TcpPacket(uint32_t dwSource, uint32_t dwDestination,
                                     uint16_t wSourcePort, uint16_t wDestinationPort,
                                     const std::string& strPayload);
// The packet with its flags and fragment offset field set to wFragment (as
// in the header: 0x2000 more fragments, the offset in 8-byte units), its
// header checksum made anew.
void SetFragment(std::vector<unsigned char>& packet, uint16_t wFragment);

// A veth pair in the namespace of the calling thread: this machine's end
// qc0 with SELF/24, and the far end qc1, on which the test plays the
// neighbour NEIGHBOUR by writing whole frames. This machine reaches the
// neighbour without asking ARP.
class CCaptureRig {
 public:
  static constexpr uint32_t SELF = 0x0100090A;       // 10.9.0.1
  static constexpr uint32_t NEIGHBOUR = 0x0200090A;  // 10.9.0.2

  CCaptureRig(const CCaptureRig&) = delete;
  CCaptureRig& operator=(const CCaptureRig&) = delete;
  ~CCaptureRig();

  // The pair, or nullptr when it cannot be made.
  static std::unique_ptr<CCaptureRig> Make();
  int SelfIfIndex() const { return m_nSelfIfIndex; }
  // One frame from the neighbour to this machine, of that Ethernet type.
  bool Inject(const std::vector<unsigned char>& packet, uint16_t wEtherType = 0x0800);
  // One IPv4 frame from the neighbour to the Ethernet broadcast address.
  bool InjectBroadcast(const std::vector<unsigned char>& packet);

 private:
  CCaptureRig() = default;
  bool Send(const unsigned char* pDestinationMac, const std::vector<unsigned char>& packet,
            uint16_t wEtherType);
  int m_nSelfIfIndex = 0;
  int m_nPeerIfIndex = 0;
  int m_nFd = -1;
};

// A UDP socket of this machine on SELF:wPort, or -1.
int BoundUdpSocket(uint16_t wPort);
// One datagram from the socket nFd to dwTo:wPort.
bool SendUdp(int nFd, uint32_t dwTo, uint16_t wPort, const std::string& strPayload);
