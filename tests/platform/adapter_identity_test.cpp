/*
 * Passes routing tables in the layout of Linux's /proc/net/route to DefaultRouteInterface as
 * strings and checks the interface name it picks, so the result doesn't depend on the routes of
 * the machine running the tests.
 */
#include "platform/linux/adapter_identity_linux.h"

#include <gtest/gtest.h>

namespace {

using AdapterIdentityTest = ::testing::Test;

constexpr const char* kTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Of metrics 600, 100 and 100 the first 100 wins, so eth0 is chosen over eth1. With no usable row
// the name is empty.
TEST(AdapterIdentityTest, DefaultRouteInterfaceTakesTheFirstLowestMetric) {
  const struct {
    const char* pszRows;
    const char* pszInterface;
  } cases[] = {
      {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0"},
      {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth1\t00000000\t010300C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth0"},
      // A route that is not the default, or a default with a mask, is skipped.
      {"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
       "eth1\t00000000\t010300C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
       ""},
      {"garbage\n", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CLinuxAdapterIdentity::DefaultRouteInterface(std::string(kTitles) + c.pszRows),
              c.pszInterface)
        << c.pszRows;
}

}  // namespace
