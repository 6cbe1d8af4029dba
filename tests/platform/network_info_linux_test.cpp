// The kernel's answers in a network namespace of the test's own, the way a
// client started in a container or its own namespace meets them.

#include "platform/linux/network_info_linux.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "guards/adapter_identity.h"
#include "support/net/own_network_namespace.h"

namespace {

using NetworkInfoLinuxTest = ::testing::Test;

TEST(NetworkInfoLinuxTest, RoutesLinksAndAddressesOfTheOwnNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    ASSERT_TRUE(
        RunCommand("ip link set lo up && "
                   "ip link add qv0 type veth peer name qv1 && "
                   "ip link add qv2 type veth peer name qv3 && "
                   "ip link set qv2 address 02:00:00:00:00:2b && "
                   "ip addr add 10.200.0.2/24 dev qv0 && ip addr add 10.201.0.2/24 dev qv2 && "
                   "ip link set qv0 up && ip link set qv1 up && "
                   "ip link set qv2 up && ip link set qv3 up && "
                   "ip route add default via 10.200.0.1 dev qv0 metric 20 && "
                   "ip route append default via 10.201.0.1 dev qv2 metric 10"));
    CLinuxNetworkInfo network;
    EXPECT_EQ(GetDefaultRouteIfIndex(network), static_cast<int>(if_nametoindex("qv2")));

    // A veth keeps no permanent address: its current one is the answer.
    std::string strMac;
    EXPECT_EQ(GetPermanentMac(network, strMac), -3);
    EXPECT_EQ(strMac, "02:00:00:00:00:2b");

    std::vector<CAdapterEntry> adapters;
    ASSERT_TRUE(network.ReadAdapterList(adapters));
    std::vector<std::string> names;
    for (const auto& adapter : adapters) names.push_back(adapter.strServiceName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "qv0", "qv1", "qv2", "qv3"}));
    std::array<unsigned char, 6> address{};
    EXPECT_FALSE(network.QueryPermanentAddress("qv2", address));
    EXPECT_FALSE(network.QueryPermanentAddress("no-such-link", address));

    // Loopback first, then the cards' addresses as they were added.
    EXPECT_EQ(network.ReadLocalAddresses(),
              (std::vector<uint32_t>{0x0100007F, 0x0200C80A, 0x0200C90A}));
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

// A default route over two next hops names no output interface of its own:
// its first next hop's card carries it.
TEST(NetworkInfoLinuxTest, MultipathDefaultRouteUsesItsFirstNextHop) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    ASSERT_TRUE(
        RunCommand("ip link add qv0 type veth peer name qv1 && "
                   "ip link add qv2 type veth peer name qv3 && "
                   "ip link set qv2 address 02:00:00:00:00:2c && "
                   "ip addr add 10.200.0.2/24 dev qv0 && ip addr add 10.201.0.2/24 dev qv2 && "
                   "for link in qv0 qv1 qv2 qv3; do ip link set $link up; done && "
                   "ip route add default nexthop via 10.201.0.1 dev qv2 "
                   "nexthop via 10.200.0.1 dev qv0"));
    CLinuxNetworkInfo network;
    EXPECT_EQ(GetDefaultRouteIfIndex(network), static_cast<int>(if_nametoindex("qv2")));
    std::string strMac;
    EXPECT_EQ(GetPermanentMac(network, strMac), -3);
    EXPECT_EQ(strMac, "02:00:00:00:00:2c");
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

}  // namespace
