#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/gateway_arp.h"
#include "platform/linux/arp_request_linux.h"
#include "platform/linux/netlink_events.h"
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
  // How the calls learn the route and the neighbour entry: asked of the
  // kernel each time, or kept from one call to the next until
  // OnNetworkChanges reports a change that could alter them. An owner that
  // keeps them hands it every change of two CNetlinkEvents subscriptions,
  // EEvents::Routing and EEvents::Neighbours, made before the first call
  // and read before any call that comes after a descriptor turned readable.
  enum class EKernelAnswers { AskedEachTime, KeptUntilChanged };

  explicit CLinuxGatewayArp(std::chrono::milliseconds arpWait = std::chrono::milliseconds(1000),
                            EKernelAnswers answers = EKernelAnswers::AskedEachTime)
      : m_arpWait(arpWait), m_answers(answers) {}

  int FindGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop) override;
  int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                     std::array<unsigned char, 6>& hardwareAddress) override;
  int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                  const std::array<unsigned char, 6>& hardwareAddress) override;
  int UnpinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                    const std::array<unsigned char, 6>& hardwareAddress) override;
  void Release() override;
  // Forgets the kept route on any change of links, addresses, routes, rules,
  // next hops or IPv4 neighbours, the kept entry on any change of it or of
  // its link, and both when events were lost.
  void OnNetworkChanges(const CNetworkChanges& changes);

  // The route towards a destination as the kernel takes it.
  struct CRoute {
    uint32_t nIfIndex = 0;
    uint32_t dwNextHop = 0;
    uint32_t dwSource = 0;  // the route's preferred source, 0 when it names none
  };
  // A permanent neighbour entry as the kernel was last seen to hold it.
  struct CHeldEntry {
    uint32_t nIfIndex = 0;
    uint32_t dwAddress = 0;
    std::array<unsigned char, 6> hardwareAddress{};
    bool operator==(const CHeldEntry&) const = default;
  };

 private:
  bool FindRoute(uint32_t dwProbe, CRoute& route);

  std::chrono::milliseconds m_arpWait;  // for the next hop's ARP replies
  const EKernelAnswers m_answers;
  CNetlinkConnection m_netlink;
  CArpAsker m_asker;
  std::optional<uint32_t> m_dwKeptProbe;  // whose route m_keptRoute is
  CRoute m_keptRoute;
  std::optional<CHeldEntry> m_keptEntry;
};
