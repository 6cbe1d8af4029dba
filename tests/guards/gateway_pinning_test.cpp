#include "guards/gateway_pinning.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using GatewayPinningTest = ::testing::Test;

using CHardwareAddress = std::array<unsigned char, 6>;

// A gateway on interface 7 at 192.168.1.1, answering as the case says.
class CFakeGatewayArp : public IGatewayArp {
 public:
  struct CPin {
    uint32_t nIfIndex;
    uint32_t dwAddress;
    CHardwareAddress hardwareAddress;
  };

  int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                     CHardwareAddress& hardwareAddress) override {
    m_probes.push_back(dwProbe);
    if (m_nResolveResult == -1) return -1;
    nIfIndex = 7;
    dwNextHop = 0x0101A8C0;
    if (m_nResolveResult == 0) hardwareAddress = m_gatewayAddress;
    return m_nResolveResult;
  }
  int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                  const CHardwareAddress& hardwareAddress) override {
    m_pins.push_back({nIfIndex, dwAddress, hardwareAddress});
    return m_nPinResult;
  }

  int m_nResolveResult = 0;
  int m_nPinResult = 0;
  const CHardwareAddress m_gatewayAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::vector<uint32_t> m_probes;
  std::vector<CPin> m_pins;
};

TEST(GatewayPinningTest, PinsOnlyAResolvedGatewayAndReportsThePin) {
  const struct {
    const char* pszName;
    int nResolveResult;
    int nPinResult;
    int nExpected;
    bool bPinned;
  } cases[] = {
      {"no route", -1, 0, -1, false},
      {"no answer within the wait", -2, 0, -2, false},
      {"the delete or the create fails", 0, -1, -1, true},
      {"pinned", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CFakeGatewayArp arp;
    arp.m_nResolveResult = c.nResolveResult;
    arp.m_nPinResult = c.nPinResult;
    EXPECT_EQ(PinGatewayArpTick("203.0.113.9", arp), c.nExpected);
    EXPECT_EQ(arp.m_probes, std::vector<uint32_t>{0x097100CB});
    ASSERT_EQ(arp.m_pins.size(), c.bPinned ? 1u : 0u);
    if (!c.bPinned) continue;
    EXPECT_EQ(arp.m_pins[0].nIfIndex, 7u);
    EXPECT_EQ(arp.m_pins[0].dwAddress, 0x0101A8C0u);
    EXPECT_EQ(arp.m_pins[0].hardwareAddress, arp.m_gatewayAddress);
  }
}

}  // namespace
