// The packet ring and the capture interface against the kernel, in a
// network namespace of the test's own with a veth pair whose far end plays
// a neighbour.
#include "platform/linux/packet_ring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guards/share_filter.h"
#include "platform/linux/capture_interface.h"
#include "platform/linux/wake_event.h"
#include "support/net/capture_ring.h"

namespace {

using PacketRingTest = ::testing::Test;

using CBytes = std::vector<unsigned char>;

struct CDelivered {
  CBytes bytes;  // the captured ones
  int nLength = 0;
  bool bOutgoing = false;
};

// Polls until nCount packets came or the wait is over.
std::vector<CDelivered> Receive(CPacketRing& ring, size_t nCount,
                                std::chrono::milliseconds wait = std::chrono::seconds(5)) {
  std::vector<CDelivered> delivered;
  const auto end = std::chrono::steady_clock::now() + wait;
  while (delivered.size() < nCount && std::chrono::steady_clock::now() < end) {
    const bool bPolled =
        ring.Poll(CPacketRing::BLOCK_TIMEOUT_MS,
                  [&](const unsigned char* p, int nCaptured, int n, bool bOutgoing) {
                    delivered.push_back({CBytes(p, p + nCaptured), n, bOutgoing});
                  });
    if (!bPolled) break;
  }
  return delivered;
}

TEST(PacketRingTest, SeesBothDirectionsOfWhatTheFilterPasses) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const int nDnsSocket = BoundUdpSocket(53);
    ASSERT_GE(nDnsSocket, 0);

    const std::string strQuery(12, '\0');
    const CBytes query = UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                   strQuery +
                                       "\x07"
                                       "example\x03org" +
                                       std::string(100, '\0'));
    const CBytes bulk = UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5000, 9999, "bulk");
    // Bulk and anything not IPv4 stay in the kernel, whatever the bytes say.
    ASSERT_TRUE(rig.Inject(bulk));
    ASSERT_TRUE(rig.Inject(query, 0x86DD));
    ASSERT_TRUE(rig.Inject(query));
    // This machine's own answer leaves through the interface.
    ASSERT_TRUE(SendUdp(nDnsSocket, CCaptureRig::NEIGHBOUR, 5353, "answer"));

    const auto delivered = Receive(ring, 2);
    ASSERT_EQ(delivered.size(), 2u);
    // The query, for a name that cannot be the tool's, arrived, cut to its
    // addresses and ports, its whole length told.
    EXPECT_EQ(delivered[0].bytes, CBytes(query.begin(), query.begin() + 24));
    EXPECT_EQ(delivered[0].nLength, static_cast<int>(query.size()));
    EXPECT_FALSE(delivered[0].bOutgoing);
    EXPECT_TRUE(delivered[1].bOutgoing);
    // The answer from its IPv4 header to its ports: from SELF:53 to the
    // neighbour.
    const CBytes& answer = delivered[1].bytes;
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(delivered[1].nLength, 34);
    EXPECT_EQ(answer[0], 0x45);
    EXPECT_EQ(answer[9], 17);
    EXPECT_EQ(CBytes(answer.begin() + 12, answer.end()),
              (CBytes{10, 9, 0, 1, 10, 9, 0, 2, 0, 53, 0x14, 0xE9}));

    // Nothing else passed (waiting out a few blocks); nothing was lost.
    EXPECT_TRUE(
        Receive(ring, 1, std::chrono::milliseconds(10 * CPacketRing::BLOCK_TIMEOUT_MS)).empty());
    const CRingStatistics statistics = ring.Statistics();
    EXPECT_EQ(statistics.nPackets, 2u);
    EXPECT_EQ(statistics.nDrops, 0u);
    close(nDnsSocket);
  });
}

TEST(PacketRingTest, TheWayIsTheKernelsNotTheSourceAddress) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const int nDnsSocket = BoundUdpSocket(53);
    ASSERT_GE(nDnsSocket, 0);
    // The neighbour writes this machine's address as the source, to its
    // card and to everyone; then this machine sends. Their ports tell them
    // apart.
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::SELF, CCaptureRig::NEIGHBOUR, 53, 5001, "a")));
    ASSERT_TRUE(
        rig.InjectBroadcast(UdpPacket(CCaptureRig::SELF, CCaptureRig::NEIGHBOUR, 53, 5002, "b")));
    ASSERT_TRUE(SendUdp(nDnsSocket, CCaptureRig::NEIGHBOUR, 5003, "c"));

    const auto delivered = Receive(ring, 3);
    ASSERT_EQ(delivered.size(), 3u);
    for (const CDelivered& packet : delivered) {
      ASSERT_GE(packet.bytes.size(), 24u);
      const int nPort = packet.bytes[22] << 8 | packet.bytes[23];
      SCOPED_TRACE(nPort);
      EXPECT_EQ(packet.bOutgoing, nPort == 5003);
    }
    close(nDnsSocket);
  });
}

TEST(PacketRingTest, AFloodOverManyFullBlocksArrivesWholeAndInOrder) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    // Queries cut to 24 bytes fill a block with about a thousand, so these
    // close many blocks full while the ring reads, more than the whole ring
    // holds, and after each full one it lets the next ones fill before it
    // reads again: none may be lost or come out of turn.
    constexpr int FLOOD = 40000;
    const std::string strQuery = std::string(12, '\0') + "\x07" + "example\x03org";
    bool bInjected = true;
    std::thread neighbour([&] {
      for (int i = 0; i < FLOOD && bInjected; ++i)
        bInjected = rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF,
                                         static_cast<uint16_t>(10000 + i), 53, strQuery));
    });
    const auto delivered = Receive(ring, FLOOD, std::chrono::seconds(20));
    neighbour.join();
    ASSERT_TRUE(bInjected);
    ASSERT_EQ(delivered.size(), static_cast<size_t>(FLOOD));
    for (int i = 0; i < FLOOD; ++i) {
      const CBytes& bytes = delivered[static_cast<size_t>(i)].bytes;
      ASSERT_EQ(bytes.size(), 24u);
      ASSERT_EQ(bytes[20] << 8 | bytes[21], 10000 + i);
    }
    EXPECT_EQ(ring.Statistics().nDrops, 0u);
  });
}

TEST(PacketRingTest, FailsWhenTheInterfaceGoesAway) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const auto ignore = [](const unsigned char*, int, int, bool) {};
    // Down for a while is no failure, and the packets come again when it is
    // up.
    ASSERT_TRUE(RunCommand("ip link set qc0 down"));
    EXPECT_TRUE(ring.Poll(CPacketRing::BLOCK_TIMEOUT_MS, ignore));
    ASSERT_TRUE(RunCommand("ip link set qc0 up"));
    // The link carries again once its carrier is back, which the kernel
    // reports a moment after the command: a frame sent before then is lost.
    bool bReceived = false;
    for (int nTry = 0; nTry < 50 && !bReceived; ++nTry) {
      ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53, "q")));
      bReceived = Receive(ring, 1, std::chrono::milliseconds(200)).size() == 1;
    }
    EXPECT_TRUE(bReceived);
    ASSERT_TRUE(RunCommand("ip link del qc0"));
    EXPECT_FALSE(ring.Poll(CPacketRing::BLOCK_TIMEOUT_MS, ignore));
  });
}

TEST(PacketRingTest, AWaitWithoutTimeOutEndsForALonePacketAWakeOrALostInterface) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const CWakeEvent wake;
    ASSERT_GE(wake.Fd(), 0);
    // A watchdog ends a wait that nothing else would end, so a failure
    // shows as one and not as a hang.
    std::mutex mutex;
    std::condition_variable cvDone;
    bool bDone = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!cvDone.wait_for(lock, std::chrono::seconds(10), [&] { return bDone; })) wake.Set();
    });

    // One packet alone fills no block: the block's time-out hands it over.
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53, "q")));
    int nPackets = 0;
    const auto count = [&](const unsigned char*, int, int, bool) { ++nPackets; };
    while (nPackets == 0 && ring.Poll(-1, count, wake.Fd())) {
      uint64_t nWoken = 0;
      if (read(wake.Fd(), &nWoken, sizeof nWoken) > 0) break;
    }
    EXPECT_EQ(nPackets, 1);
    {
      std::lock_guard lock(mutex);
      bDone = true;
    }
    cvDone.notify_all();
    watchdog.join();

    // A wake ends the wait, with nothing to hand over.
    wake.Set();
    EXPECT_TRUE(ring.Poll(-1, count, wake.Fd()));
    EXPECT_EQ(nPackets, 1);
    wake.Clear();
    // The interface's going is the socket's error, which ends the wait.
    ASSERT_TRUE(RunCommand("ip link del qc0"));
    EXPECT_FALSE(ring.Poll(-1, count, wake.Fd()));
  });
}

TEST(PacketRingTest, OpenFailsWithAReason) {
  if (geteuid() != 0) GTEST_SKIP() << "a packet socket needs root";
  CPacketRing ring;
  std::string strError;
  // No interface has index 0x7FFFFFF0; a filter must end in a return.
  EXPECT_FALSE(ring.Open(0x7FFFFFF0, ShareCaptureFilter(""), strError));
  EXPECT_EQ(strError.rfind("cannot bind to the interface: ", 0), 0u) << strError;
  const CFilterInstruction noReturn[] = {{0x00, 0, 0, 0}};
  EXPECT_FALSE(ring.Open(1, noReturn, strError));
  EXPECT_EQ(strError.rfind("cannot attach the filter: ", 0), 0u) << strError;
}

TEST(PacketRingTest, TheCaptureInterfaceIsTheFirstWithANonLoopbackAddress) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    int nIfIndex = -1;
    ASSERT_TRUE(RunCommand("ip link set lo up && ip addr add 127.0.0.2/8 dev lo"));
    EXPECT_FALSE(FindCaptureInterface(nIfIndex));
    EXPECT_EQ(nIfIndex, -1);
    auto rig = CCaptureRig::Make();
    ASSERT_TRUE(rig);
    ASSERT_TRUE(
        RunCommand("ip link add qc2 type veth peer name qc3 && "
                   "ip addr add 10.9.1.1/24 dev qc2 && ip link set qc2 up"));
    ASSERT_TRUE(FindCaptureInterface(nIfIndex));
    EXPECT_EQ(nIfIndex, rig->SelfIfIndex());
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

}  // namespace
