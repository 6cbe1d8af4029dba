// The kernel's link, address and route events, in a network namespace of
// the test's own.

#include "platform/linux/netlink_events.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace
