/*
 * Builds IPv4 packets byte by byte and writes them to one end of a veth pair, so that they come in
 * at the other end as a neighbour's frames. UdpPacket() and TcpPacket() share one builder for the
 * IP header and ports, then fill in their own transport fields. CCaptureRig::Make() creates the
 * pair and the packet socket that the inject methods send through. BoundUdpSocket() and SendUdp()
 * make this machine's own traffic with ordinary sockets and need the rig's address to exist first.
 */
#include "support/net/capture_rig.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Both must match the addresses that Make() gives qc0 and qc1; with another destination the kernel
// would take an injected frame as meant for a different host.
const unsigned char SELF_MAC[6] = {0x02, 0, 0, 0, 0x0c, 0x00};
const unsigned char PEER_MAC[6] = {0x02, 0, 0, 0, 0x0c, 0x01};
const unsigned char BROADCAST_MAC[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

void PutHostOrder16(std::vector<unsigned char>& packet, size_t nPos, uint16_t wValue) {
  const uint16_t wInPacket = htons(wValue);
  std::memcpy(&packet[nPos], &wInPacket, 2);
}

void SetHeaderChecksum(std::vector<unsigned char>& packet) {
  // The sum is defined with its own field as zero, so an old checksum must go first.
  packet[10] = packet[11] = 0;
  // Carries above 16 bits are added back in: 0x2A3F5 becomes 0xA3F5 + 2 = 0xA3F7, and its
  // complement 0x5C08 is stored.
  uint32_t nSum = 0;
  for (size_t i = 0; i < 20; i += 2) nSum += static_cast<uint32_t>(packet[i] << 8 | packet[i + 1]);
  while (nSum >> 16) nSum = (nSum & 0xFFFF) + (nSum >> 16);
  PutHostOrder16(packet, 10, static_cast<uint16_t>(~nSum));
}

// A 20-byte IPv4 header, then the transport header with its ports first,
// then the payload.
std::vector<unsigned char> Ipv4Packet(uint8_t nProtocol, uint32_t dwSource, uint32_t dwDestination,
                                      size_t nTransportHeader, uint16_t wSourcePort,
                                      uint16_t wDestinationPort, const std::string& strPayload) {
  // Starts all zero, so fields not set below, such as identification and fragment offset, are 0.
  std::vector<unsigned char> packet(20 + nTransportHeader + strPayload.size());
  packet[0] = 0x45;
  PutHostOrder16(packet, 2, static_cast<uint16_t>(packet.size()));
  packet[8] = 64;
  packet[9] = nProtocol;
  // Addresses are already in packet order and are copied as they are, unlike the ports.
  std::memcpy(&packet[12], &dwSource, 4);
  std::memcpy(&packet[16], &dwDestination, 4);
  // Covers just the 20 header bytes, so it must follow the fields above but not the ports and
  // payload.
  SetHeaderChecksum(packet);
  PutHostOrder16(packet, 20, wSourcePort);
  PutHostOrder16(packet, 22, wDestinationPort);
  std::memcpy(&packet[20 + nTransportHeader], strPayload.data(), strPayload.size());
  return packet;
}

}  // namespace

std::vector<unsigned char> UdpPacket(uint32_t dwSource, uint32_t dwDestination,
                                     uint16_t wSourcePort, uint16_t wDestinationPort,
                                     const std::string& strPayload) {
  auto packet =
      Ipv4Packet(17, dwSource, dwDestination, 8, wSourcePort, wDestinationPort, strPayload);
  // The UDP length includes its own 8-byte header: 5 bytes of payload give 13.
  PutHostOrder16(packet, 24, static_cast<uint16_t>(8 + strPayload.size()));  // checksum 0: none
  return packet;
}

std::vector<unsigned char> TcpPacket(uint32_t dwSource, uint32_t dwDestination,
                                     uint16_t wSourcePort, uint16_t wDestinationPort,
                                     const std::string& strPayload) {
  auto packet =
      Ipv4Packet(6, dwSource, dwDestination, 20, wSourcePort, wDestinationPort, strPayload);
  // Positions count from the IP header, so 32 is byte 12 of the TCP header; 5 << 4 means five
  // 4-byte words, 20 bytes.
  packet[32] = 5 << 4;  // header length in words
  packet[33] = 0x18;    // PSH, ACK
  PutHostOrder16(packet, 34, 64240);
  return packet;
}

void SetFragment(std::vector<unsigned char>& packet, uint16_t wFragment) {
  // For example, 0x20B9 means more fragments follow and an offset of 185 * 8 = 1480 bytes.
  PutHostOrder16(packet, 6, wFragment);
  SetHeaderChecksum(packet);
}

std::unique_ptr<CCaptureRig> CCaptureRig::Make() {
  // The first command that fails ends the chain. The names are fixed, so a second pair in the same
  // namespace fails at "link add".
  if (!RunCommand("ip link set lo up && ip link add qc0 type veth peer name qc1 && "
                  "ip link set qc0 address 02:00:00:00:0c:00 && "
                  "ip link set qc1 address 02:00:00:00:0c:01 && "
                  "ip addr add 10.9.0.1/24 dev qc0 && ip link set qc0 up && ip link set qc1 up && "
                  "ip neigh add 10.9.0.2 lladdr 02:00:00:00:0c:01 dev qc0"))
    return nullptr;
  std::unique_ptr<CCaptureRig> rig(new CCaptureRig);
  rig->m_nSelfIfIndex = static_cast<int>(if_nametoindex("qc0"));
  rig->m_nPeerIfIndex = static_cast<int>(if_nametoindex("qc1"));
  // Protocol 0 makes this socket receive nothing; it serves for sending alone.
  rig->m_nFd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (rig->m_nFd < 0 || rig->m_nSelfIfIndex == 0 || rig->m_nPeerIfIndex == 0) return nullptr;
  return rig;
}

CCaptureRig::~CCaptureRig() {
  // Closes the socket but leaves the pair in its namespace.
  if (m_nFd >= 0) close(m_nFd);
}

bool CCaptureRig::Inject(const std::vector<unsigned char>& packet, uint16_t wEtherType) {
  return Send(SELF_MAC, packet, wEtherType);
}

bool CCaptureRig::InjectBroadcast(const std::vector<unsigned char>& packet) {
  return Send(BROADCAST_MAC, packet, 0x0800);
}

bool CCaptureRig::Send(const unsigned char* pDestinationMac,
                       const std::vector<unsigned char>& packet, uint16_t wEtherType) {
  std::vector<unsigned char> frame(14);
  std::memcpy(&frame[0], pDestinationMac, 6);
  std::memcpy(&frame[6], PEER_MAC, 6);
  frame[12] = static_cast<unsigned char>(wEtherType >> 8);
  frame[13] = static_cast<unsigned char>(wEtherType);
  frame.insert(frame.end(), packet.begin(), packet.end());
  sockaddr_ll address = {};
  address.sll_family = AF_PACKET;
  // Frames leave through qc1 and so arrive on qc0 as incoming traffic.
  address.sll_ifindex = m_nPeerIfIndex;
  address.sll_halen = 6;
  std::memcpy(address.sll_addr, pDestinationMac, 6);
  return sendto(m_nFd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == static_cast<ssize_t>(frame.size());
}

int BoundUdpSocket(uint16_t wPort) {
  const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  // SELF is already in network order: 0x0100090A lies in little-endian memory as 0A 09 00 01. The
  // caller owns the returned descriptor.
  address.sin_addr.s_addr = CCaptureRig::SELF;
  address.sin_port = htons(wPort);
  if (bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(nFd);
    return -1;
  }
  return nFd;
}

bool SendUdp(int nFd, uint32_t dwTo, uint16_t wPort, const std::string& strPayload) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = dwTo;
  address.sin_port = htons(wPort);
  return sendto(nFd, strPayload.data(), strPayload.size(), 0,
                reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == static_cast<ssize_t>(strPayload.size());
}
