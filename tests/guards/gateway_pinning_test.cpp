/*
 * Checks the timing and bookkeeping of a gateway's ARP pin against a fake that records calls and
 * touches no network. A tick resolves the gateway on the way to a probe address and pins it only
 * when that gives 0. CGatewayPin limits how often a tick runs, remembers the entry pinned, and
 * removes it on Unpin or when Recheck finds another route. Time is passed in, so no test has to
 * wait for a period to go by.
 */
#include "guards/gateway_pinning.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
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

  // Fails for -1 only: with -2 or -3 there is still a route. Lookups are kept apart from m_probes,
  // so a test can tell a Recheck from a tick.
  int FindGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop) override {
    m_lookups.push_back(dwProbe);
    if (m_nResolveResult == -1) return -1;
    nIfIndex = m_nIfIndex;
    dwNextHop = m_dwGateway;
    return 0;
  }
  int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                     CHardwareAddress& hardwareAddress) override {
    m_probes.push_back(dwProbe);
    if (m_nResolveResult == -1) return -1;
    nIfIndex = m_nIfIndex;
    dwNextHop = m_dwGateway;
    // For -2 and -3 the interface and next hop are filled in but the hardware address is left as
    // it was, so a caller must look at the result before using it.
    if (m_nResolveResult == 0) hardwareAddress = m_gatewayAddress;
    return m_nResolveResult;
  }
  int UnpinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                    const CHardwareAddress& hardwareAddress) override {
    m_unpins.push_back({nIfIndex, dwAddress, hardwareAddress});
    return 0;
  }
  int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                  const CHardwareAddress& hardwareAddress) override {
    m_pins.push_back({nIfIndex, dwAddress, hardwareAddress});
    return m_nPinResult;
  }
  // Storing the count of unpins shows the order of calls: {1} means the release came after the
  // first unpin, where {0} would mean before it.
  void Release() override { m_releases.push_back(m_unpins.size()); }

  int m_nResolveResult = 0;
  int m_nPinResult = 0;
  uint32_t m_nIfIndex = 7;
  uint32_t m_dwGateway = 0x0101A8C0;
  const CHardwareAddress m_gatewayAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::vector<uint32_t> m_probes;
  std::vector<uint32_t> m_lookups;
  std::vector<CPin> m_pins;
  std::vector<CPin> m_unpins;
  std::vector<size_t> m_releases;  // each release, as the count of unpins before it
};

// A result of -1 has two sources: no route, where no pin is tried, and a pin call that fails,
// where one is recorded. bPinned keeps the two apart.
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
      {"answers that disagree", -3, 0, -3, false},
      {"the delete or the create fails", 0, -1, -1, true},
      {"pinned", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CFakeGatewayArp arp;
    arp.m_nResolveResult = c.nResolveResult;
    arp.m_nPinResult = c.nPinResult;
    EXPECT_EQ(PinGatewayArpTick("203.0.113.9", arp), c.nExpected);
    // The probe text becomes a number with its first octet in the lowest byte: 203, 0, 113, 9 are
    // CB, 00, 71, 09, giving 0x097100CB.
    EXPECT_EQ(arp.m_probes, std::vector<uint32_t>{0x097100CB});
    ASSERT_EQ(arp.m_pins.size(), c.bPinned ? 1u : 0u);
    if (!c.bPinned) continue;
    EXPECT_EQ(arp.m_pins[0].nIfIndex, 7u);
    EXPECT_EQ(arp.m_pins[0].dwAddress, 0x0101A8C0u);
    EXPECT_EQ(arp.m_pins[0].hardwareAddress, arp.m_gatewayAddress);
  }
}

using std::chrono::seconds;
using std::chrono::steady_clock;

TEST(GatewayPinningTest, OneTickAPeriodHoweverOftenAsked) {
  CFakeGatewayArp arp;
  CGatewayPin pin(arp, "203.0.113.9");
  const steady_clock::time_point tStart{seconds(1000)};
  EXPECT_EQ(pin.Pin(tStart), 0);
  // The gateway falls silent: within the period the last result stands
  // and nothing is sent.
  arp.m_nResolveResult = -2;
  // The last call comes at 49 * 199 = 9751 ms, so the loop stays within one period only while
  // PERIOD is longer than that.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(pin.Pin(tStart + std::chrono::milliseconds(i * 199)), 0);
  EXPECT_EQ(arp.m_probes.size(), 1u);
  EXPECT_EQ(pin.Pin(tStart + CGatewayPin::PERIOD), -2);
  EXPECT_EQ(arp.m_probes.size(), 2u);
  // A failed tick keeps the pin made before it.
  EXPECT_EQ(pin.PinnedInterface(), std::optional<uint32_t>(7));
}

TEST(GatewayPinningTest, OnlyThePinMadeIsRemovedAndOnlyOnce) {
  CFakeGatewayArp arp;
  CGatewayPin pin(arp, "203.0.113.9");
  EXPECT_FALSE(pin.Unpin());
  EXPECT_TRUE(arp.m_unpins.empty());
  const steady_clock::time_point tStart{seconds(1000)};
  ASSERT_EQ(pin.Pin(tStart), 0);
  EXPECT_TRUE(pin.Unpin());
  ASSERT_EQ(arp.m_unpins.size(), 1u);
  EXPECT_EQ(arp.m_unpins[0].nIfIndex, 7u);
  EXPECT_EQ(arp.m_unpins[0].dwAddress, 0x0101A8C0u);
  EXPECT_EQ(arp.m_unpins[0].hardwareAddress, arp.m_gatewayAddress);
  EXPECT_FALSE(pin.Unpin());
  EXPECT_EQ(arp.m_unpins.size(), 1u);
  // Asked again within the period: not pinned, and nothing sent.
  EXPECT_EQ(pin.Pin(tStart + seconds(1)), -1);
  // Unpin does not restart the period: the missing pin is reported as -1 and not made again at
  // once. The one probe is from tStart.
  EXPECT_EQ(arp.m_probes.size(), 1u);
  // A tick that fails makes no pin to remove.
  arp.m_nResolveResult = -3;
  EXPECT_EQ(pin.Pin(tStart + CGatewayPin::PERIOD), -3);
  EXPECT_FALSE(pin.Unpin());
}

TEST(GatewayPinningTest, APinGoesWhenTheRouteLeadsElsewhere) {
  const struct {
    const char* pszName;
    int nResolveResult;  // of the lookup after the change
    uint32_t nIfIndex;
    uint32_t dwGateway;
    bool bRemoved;
  } cases[] = {
      {"the same route", 0, 7, 0x0101A8C0, false},
      {"another gateway", 0, 7, 0xFE01A8C0, true},
      {"another interface", 0, 8, 0x0101A8C0, true},
      {"no route", -1, 7, 0x0101A8C0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CFakeGatewayArp arp;
    CGatewayPin pin(arp, "203.0.113.9");
    EXPECT_FALSE(pin.Recheck());
    ASSERT_EQ(pin.Pin(steady_clock::time_point{seconds(1000)}), 0);
    arp.m_nResolveResult = c.nResolveResult;
    arp.m_nIfIndex = c.nIfIndex;
    arp.m_dwGateway = c.dwGateway;
    EXPECT_EQ(pin.Recheck(), c.bRemoved);
    EXPECT_EQ(arp.m_unpins.size(), c.bRemoved ? 1u : 0u);
    EXPECT_EQ(pin.PinnedInterface().has_value(), !c.bRemoved);
    // Recheck was called twice but looked up once: before a pin exists it has nothing to compare
    // and asks for no route.
    EXPECT_EQ(arp.m_lookups, std::vector<uint32_t>{0x097100CB});
  }
}

TEST(GatewayPinningTest, WhatTheTicksKeepIsLetGoAtEveryEndOfThePinAndOnlyThen) {
  CFakeGatewayArp arp;
  CGatewayPin pin(arp, "203.0.113.9");
  const steady_clock::time_point tStart{seconds(1000)};
  ASSERT_EQ(pin.Pin(tStart), 0);
  ASSERT_EQ(pin.Pin(tStart + CGatewayPin::PERIOD), 0);
  EXPECT_FALSE(pin.Recheck());
  EXPECT_TRUE(arp.m_releases.empty());
  // The entry is removed through what is kept, and let go after.
  EXPECT_TRUE(pin.Unpin());
  EXPECT_EQ(arp.m_releases, std::vector<size_t>{1});
  // A session whose ticks all failed holds no pin, yet keeps what they opened.
  arp.m_nResolveResult = -2;
  EXPECT_EQ(pin.Pin(tStart + 2 * CGatewayPin::PERIOD), -2);
  EXPECT_FALSE(pin.Unpin());
  // Unpin returns false because there is no entry to remove, yet it still releases. The second 1
  // shows that no further unpin was made.
  EXPECT_EQ(arp.m_releases, (std::vector<size_t>{1, 1}));
  // The route moving elsewhere ends the pin too.
  arp.m_nResolveResult = 0;
  ASSERT_EQ(pin.Pin(tStart + 3 * CGatewayPin::PERIOD), 0);
  arp.m_nIfIndex = 8;
  EXPECT_TRUE(pin.Recheck());
  // The 2 counts the unpin made by Recheck, so this path also removes the entry before the
  // release.
  EXPECT_EQ(arp.m_releases, (std::vector<size_t>{1, 1, 2}));
}

}  // namespace
