#pragma once

#include <chrono>

#include "platform/gateway_arp.h"
#include "platform/linux/arp_request_linux.h"
#include "platform/linux/netlink_exchange.h"

// The gateway of the caller's network namespace: the kernel's own route
// lookup through rtnetlink, an ARP request of our own on the route's link
// (the answer heard out for the whole wait), and the neighbour entry written
// and removed through rtnetlink. The rtnetlink socket and the ARP packet
// socket are kept from one tick to the next until Release (the ARP socket
// also until the route moves to another link or a question goes
// unanswered); a tick that finds the permanent entry it would write already
// in place writes nothing. Resolving needs CAP_NET_RAW, pinning and
// unpinning CAP_NET_ADMIN.
class CLinuxGatewayArp : public IGatewayArp {
 public:
  explicit CLinuxGatewayArp(std::chrono::milliseconds arpWait = std::chrono::milliseconds(1000))
      : m_arpWait(arpWait) {}

  int FindGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop) override;
  int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                     std::array<unsigned char, 6>& hardwareAddress) override;
  int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                  const std::array<unsigned char, 6>& hardwareAddress) override;
  int UnpinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                    const std::array<unsigned char, 6>& hardwareAddress) override;
  void Release() override;

 private:
  std::chrono::milliseconds m_arpWait;  // for the next hop's ARP replies
  CNetlinkConnection m_netlink;
  CArpAsker m_asker;
};
