/*
 * Drives the guards through fakes and reads the outcome from the context: a share verdict and a
 * count of capture failures. Lines written as the helper are applied in order on another thread,
 * so a test waits for the verdict or count it expects before checking the rest. Commands go the
 * other way and are read back from what the fake helper was sent. The share checks set the same
 * verdict as the findings do.
 */
#include "guards/network_guards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "guards/guard_protocol.h"
#include "guards/local_addresses.h"
#include "guards/share_state.h"
#include "support/platform/test_guard_helper.h"
#include "support/platform/test_log_sink.h"
#include "support/platform/test_network_info.h"
#include "support/platform/test_top_level_windows.h"
#include "support/platform/test_wait.h"

namespace {

using NetworkGuardsTest = ::testing::Test;

// The verdict and the failure count are atomic because the guards' thread changes them while the
// test polls.
class CRecordingContext : public IGuardContext {
 public:
  std::atomic<int32_t>& ShareVerdict() override { return m_nVerdict; }
  uint32_t ClientAddress() override { return m_dwClientIp; }
  void ReportCaptureFailure() override { ++m_nFailures; }

  std::atomic<int32_t> m_nVerdict{0};
  uint32_t m_dwClientIp = 0;
  std::atomic<int> m_nFailures{0};
};

struct CGuardsRig {
  CTestNetworkInfo network;
  CTestTopLevelWindows windows;
  CTestGuardHelper helper;
  CRecordingContext context;
  // Members are destroyed in reverse order, so guards goes first, while the network, windows,
  // helper and context it was built with still exist.
  CNetworkGuards guards{{network, windows, helper}, context};
};

// The helper's lines are applied on the guards' own thread.
template <typename F>
bool WaitFor(F&& fnDone) {
  const auto deadline = std::chrono::steady_clock::now() + DEFAULT_TEST_WAIT;
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForVerdict(CRecordingContext& context, int32_t nVerdict) {
  return WaitFor([&] { return context.m_nVerdict == nVerdict; });
}

TEST(NetworkGuardsTest, FindingsMoveTheVerdictAsThePacketRulesDo) {
  CGuardsRig rig;
  rig.guards.StartCapture();
  rig.helper.Write("finding tool-name\n");
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_SUSPECT));
  // The first query only raises a suspicion; the same line again confirms it. The wait between the
  // two makes the first step visible, as the verdict holds just the latest value.
  rig.helper.Write("finding tool-name\n");
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_HOMESHARE));
  // A finding of another kind replaces any verdict; a name query then does
  // not change it.
  rig.helper.Write("finding socks-proxy\nfinding tool-name\ngarbage\nfinding http-proxy\n");
  // Lines are applied in order, so reaching this verdict also shows that the unknown line
  // "garbage" did not stop the reading.
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_HTTP_PROXY));
  rig.helper.Write("finding dns-relay\n");
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_DNS_RELAY));
  rig.guards.Stop();
  EXPECT_EQ(rig.context.m_nFailures, 0);
}

TEST(NetworkGuardsTest, AFindingBeforeReadyIsNotTheCapturesAndIsIgnored) {
  CGuardsRig rig;
  rig.helper.m_bSayReady = false;
  rig.guards.StartCapture();
  rig.helper.Write("finding dns-relay\nready\nfinding socks-proxy\n");
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_SOCKS_PROXY));
}

TEST(NetworkGuardsTest, AHelperThatCannotStartCaptureOrGoesOnIsReportedOnce) {
  {
    SCOPED_TRACE("cannot start");
    CGuardsRig rig;
    rig.helper.m_bStarts = false;
    rig.guards.StartCapture();
    ASSERT_TRUE(WaitFor([&] { return rig.context.m_nFailures == 1; }));
  }
  {
    SCOPED_TRACE("cannot capture");
    CGuardsRig rig;
    rig.helper.m_bSayReady = false;
    rig.guards.StartCapture();
    rig.helper.Write("failed packet socket: Operation not permitted\n");
    rig.helper.End();
    ASSERT_TRUE(WaitFor([&] { return rig.context.m_nFailures == 1; }));
  }
  {
    SCOPED_TRACE("ends later");
    CGuardsRig rig;
    rig.guards.StartCapture();
    rig.helper.End();
    ASSERT_TRUE(WaitFor([&] { return rig.context.m_nFailures == 1; }));
    // The helper's end has been counted already, and stopping afterwards must not count it again.
    rig.guards.Stop();
    EXPECT_EQ(rig.context.m_nFailures, 1);
  }
  {
    SCOPED_TRACE("the client ends it");
    CGuardsRig rig;
    rig.guards.StartCapture();
    rig.guards.Stop();
    EXPECT_EQ(rig.context.m_nFailures, 0);
  }
}

TEST(NetworkGuardsTest, ShareChecksRefreshTheAddressesThenCheckTheClientThenTheWindows) {
  struct CCase {
    const char* pszName;
    uint32_t dwClientIp;
    std::vector<uint32_t> addresses;
    std::vector<std::string> windows;
    int32_t nVerdict;
  };
  std::vector<uint32_t> twenty;
  for (uint32_t i = 1; i <= 25; ++i) twenty.push_back(0x0000000A | i << 24);
  // A client address of 0 matches a free slot, which holds 0, and matches nothing once every slot
  // is used. A window decides over the address check: 0x0600000A is not in the empty list, yet the
  // verdict is SHARE_HOMESHARE. Titles must match to the last blank.
  const CCase cases[] = {
      {"own address", 0x0500000A, {0x0100007F, 0x0500000A}, {}, SHARE_NONE},
      {"foreign address", 0x0600000A, {0x0100007F, 0x0500000A}, {}, SHARE_ADDRESS_MISMATCH},
      {"no address yet, free slots", 0, {0x0500000A}, {}, SHARE_NONE},
      {"no address, every slot used", 0, twenty, {}, SHARE_ADDRESS_MISMATCH},
      {"21st address is not kept", twenty[20], twenty, {}, SHARE_ADDRESS_MISMATCH},
      {"HomeShare window", 0x0600000A, {}, {"HomeShare"}, SHARE_HOMESHARE},
      {"both windows", 0, {}, {"HomeShare", "Sygate Manager  [ Server ]"}, SHARE_SYGATE},
      {"near misses", 0, {}, {"HomeShare ", "Sygate Manager [ Server ]"}, SHARE_NONE},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // g_localAddrs outlives each rig, so the refresh must also clear old slots: "near misses"
    // needs a free slot for address 0, after earlier cases have filled all 20.
    CGuardsRig rig;
    rig.guards.StartCapture();
    rig.network.m_localAddresses = c.addresses;
    rig.context.m_dwClientIp = c.dwClientIp;
    for (const std::string& strTitle : c.windows) rig.windows.Open(strTitle);
    rig.guards.RunShareChecks();
    EXPECT_EQ(rig.context.m_nVerdict, c.nVerdict);
    // The helper's rules get the same list as the check used.
    ASSERT_FALSE(rig.helper.Sent().empty());
    EXPECT_EQ(rig.helper.Sent().back(), FormatAddresses(g_localAddrs));
    if (!c.addresses.empty()) {
      EXPECT_EQ(g_localAddrs[0], c.addresses[0]);
    }
  }
}

TEST(NetworkGuardsTest, ThePinsResultIsLoggedWhenItChangesAndWhereTheCaptureIs) {
  CTestLogSink log;
  CGuardsRig rig;
  rig.guards.StartCapture();
  rig.guards.Unpin();
  EXPECT_EQ(rig.helper.Sent().back(), "unpin");
  // A result equal to the last one is not logged again, so three zeros give one line. "unpinned"
  // makes the guards forget that result, and the 0 after it is logged anew.
  rig.helper.Write(
      "waiting\ncapturing wlan0\npinned -2\npinned -2\npinned 0\npinned 0\npinned 0\n"
      "unpinned\npinned 0\npinned -3\nfinding dns-relay\n");
  // The finding is the last line written, so once its verdict shows, the lines before it have been
  // applied.
  ASSERT_TRUE(WaitForVerdict(rig.context, SHARE_DNS_RELAY));
  std::vector<std::string> lines;
  for (const CTestLogSink::CLine& line : log.Lines())
    if (line.category == LogCategory::Guards) lines.push_back(line.strText);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "capture running", "capture waits for a default route", "capture on wlan0",
                       "gateway pin: -2, the gateway did not answer", "gateway pin: 0, pinned",
                       "gateway pin removed", "gateway pin: 0, pinned",
                       "gateway pin: -3, the answers for the gateway disagreed; nothing pinned"}));
  // None of these lines is a failure.
  EXPECT_EQ(rig.context.m_nFailures, 0);
}

TEST(NetworkGuardsTest, APinIsOneLineToTheHelper) {
  CGuardsRig rig;
  rig.guards.StartCapture();
  // This only sends the command; the helper does the pinning and reports its result in a line of
  // its own.
  rig.guards.PinGatewayArp();
  rig.helper.Write("pinned -2\n");
  EXPECT_EQ(rig.helper.Sent().back(), "pin");
}

}  // namespace
