// The kernel's link, address and route events (and, for a pin, rules, next
// hops and neighbours), in a network namespace of the test's own.

#include "platform/linux/netlink_events.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "support/net/own_network_namespace.h"

namespace {

bool Reports(const CNetworkChanges& changes, int nIfIndex, bool bRemoved, bool bUp, bool bCarrier) {
  return std::any_of(changes.links.begin(), changes.links.end(), [&](const auto& link) {
    return link.nIfIndex == nIfIndex && link.bRemoved == bRemoved && link.bUp == bUp &&
           link.bCarrier == bCarrier;
  });
}

// What the command made the kernel announce, summed over reads until
// fnSeen is met (a carrier's change reaches the socket a moment later than
// the command's own).
template <typename Seen>
CNetworkChanges ChangesAfter(CNetlinkEvents& events, const std::string& strCommand, Seen fnSeen) {
  events.Read();  // what came before the command
  EXPECT_TRUE(RunCommand(strCommand)) << strCommand;
  CNetworkChanges sum;
  for (int nWait = 0; nWait < 50 && !fnSeen(sum); ++nWait) {
    pollfd waiting{events.Fd(), POLLIN, 0};
    if (poll(&waiting, 1, 100) != 1) continue;
    const CNetworkChanges changes = events.Read();
    sum.bAddresses |= changes.bAddresses;
    sum.bRoutes |= changes.bRoutes;
    sum.bOverflow |= changes.bOverflow;
    sum.links.insert(sum.links.end(), changes.links.begin(), changes.links.end());
    sum.neighbours.insert(sum.neighbours.end(), changes.neighbours.begin(),
                          changes.neighbours.end());
  }
  EXPECT_TRUE(fnSeen(sum)) << "not announced after: " << strCommand;
  return sum;
}

TEST(NetlinkEventsTest, LinksAddressesAndRoutesAsTheyChange) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    CNetlinkEvents events;
    ASSERT_TRUE(events.IsOpen());
    ASSERT_TRUE(RunCommand("ip link add qe0 type veth peer name qe1"));
    const int nIndex = static_cast<int>(if_nametoindex("qe0"));

    const auto linkIs = [nIndex](bool bRemoved, bool bUp, bool bCarrier) {
      return [=](const CNetworkChanges& changes) {
        return Reports(changes, nIndex, bRemoved, bUp, bCarrier);
      };
    };
    // Up with its peer down: up, but no carrier; then the carrier comes.
    ChangesAfter(events, "ip link set qe0 up", linkIs(false, true, false));
    ChangesAfter(events, "ip link set qe1 up", linkIs(false, true, true));
    ChangesAfter(events, "ip addr add 10.210.0.2/24 dev qe0",
                 [](const CNetworkChanges& changes) { return changes.bAddresses; });
    ChangesAfter(events, "ip route add default via 10.210.0.1",
                 [](const CNetworkChanges& changes) { return changes.bRoutes; });
    // The peer goes down: the card stays up and loses its carrier.
    ChangesAfter(events, "ip link set qe1 down", linkIs(false, true, false));
    const CNetworkChanges removed = ChangesAfter(events, "ip link del qe0", [&](const auto& sum) {
      return linkIs(true, false, false)(sum) && sum.bAddresses && sum.bRoutes;
    });
    EXPECT_FALSE(removed.bOverflow);
    EXPECT_FALSE(events.Read().Any());
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

TEST(NetlinkEventsTest, RoutingRulesAndNextHopsAndIpv4NeighboursApart) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    ASSERT_TRUE(
        RunCommand("ip link add qe0 type veth peer name qe1 && ip link set qe0 up &&"
                   " ip link set qe1 up && ip addr add 10.210.0.2/24 dev qe0"));
    const int nIndex = static_cast<int>(if_nametoindex("qe0"));
    constexpr uint32_t NEIGHBOUR = 0x0900D20A;  // 10.210.0.9
    CNetlinkEvents routing(CNetlinkEvents::EEvents::Routing);
    CNetlinkEvents neighbours(CNetlinkEvents::EEvents::Neighbours);
    CNetlinkEvents plain;
    ASSERT_TRUE(routing.IsOpen() && neighbours.IsOpen() && plain.IsOpen());
    const auto neighbourChanged = [&](const CNetworkChanges& changes) {
      return std::any_of(changes.neighbours.begin(), changes.neighbours.end(),
                         [&](const auto& neighbour) {
                           return neighbour.nIfIndex == nIndex && neighbour.dwAddress == NEIGHBOUR;
                         });
    };
    const auto routes = [](const CNetworkChanges& changes) { return changes.bRoutes; };
    ChangesAfter(neighbours, "ip neigh add 10.210.0.9 lladdr 02:00:00:00:00:09 dev qe0",
                 neighbourChanged);
    ChangesAfter(neighbours, "ip neigh replace 10.210.0.9 lladdr 02:00:00:00:00:08 dev qe0",
                 neighbourChanged);
    ChangesAfter(neighbours, "ip neigh del 10.210.0.9 dev qe0", neighbourChanged);
    ChangesAfter(routing, "ip rule add to 198.51.100.7 lookup 100", routes);
    ChangesAfter(routing, "ip nexthop add id 7 via 10.210.0.1 dev qe0", routes);
    ChangesAfter(routing, "ip nexthop replace id 7 via 10.210.0.3 dev qe0", routes);

    // IPv6's neighbours pass by; the routing subscription heard no
    // neighbour, the neighbours' nothing else, the plain one neither rules
    // nor next hops.
    ASSERT_TRUE(RunCommand("ip neigh add fe80::9 lladdr 02:00:00:00:00:09 dev qe0"));
    pollfd waiting{neighbours.Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 300), 0);
    EXPECT_TRUE(routing.Read().neighbours.empty());
    const CNetworkChanges heard = plain.Read();
    EXPECT_TRUE(heard.neighbours.empty());
    EXPECT_FALSE(heard.bRoutes);
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

}  // namespace
