// The helper's capture loop on a real ring, in a network namespace of the
// test's own: a neighbour's packets and this machine's answers become
// findings.
#include "guard_helper/capture_loop.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/wake_event.h"
#include "support/net/capture_ring.h"

namespace {

using CaptureLoopTest = ::testing::Test;

const std::string TOOL_NAME(CAPTURE_TOOL_NAME);

// The loop on its own thread, its findings collected.
class CRunningLoop {
 public:
  explicit CRunningLoop(CPacketRing& ring, const std::string& strToolName = TOOL_NAME)
      : m_classifier{m_localAddrs, m_table, DnsNamePattern(strToolName), 0x0100007F} {
    for (auto& slot : m_localAddrs) slot = 0;
    m_localAddrs[0] = CCaptureRig::SELF;
    m_thread = std::thread([this, &ring] {
      m_bResult = RunCaptureLoop(ring, m_classifier, m_bStop, m_stopEvent.Fd(),
                                 [this](EShareFinding finding) {
                                   std::lock_guard lock(m_mutex);
                                   m_findings.push_back(finding);
                                   m_cvFound.notify_all();
                                 });
      std::lock_guard lock(m_mutex);
      m_bEnded = true;
      m_cvFound.notify_all();
    });
  }
  ~CRunningLoop() { Stop(); }

  // The findings once there are nCount of them or the loop ended; waits a
  // few seconds at most.
  std::vector<EShareFinding> WaitForFindings(size_t nCount) {
    std::unique_lock lock(m_mutex);
    m_cvFound.wait_for(lock, std::chrono::seconds(5),
                       [&] { return m_findings.size() >= nCount || m_bEnded; });
    return m_findings;
  }
  bool WaitForEnd() {
    std::unique_lock lock(m_mutex);
    return m_cvFound.wait_for(lock, std::chrono::seconds(5), [&] { return m_bEnded; });
  }
  // Asks the loop to end, and does not wait.
  void AskToStop() {
    m_bStop = true;
    m_stopEvent.Set();
  }
  // What the loop returned.
  bool Stop() {
    AskToStop();
    if (m_thread.joinable()) m_thread.join();
    return m_bResult;
  }

 private:
  CLocalAddressList m_localAddrs;
  CFlowTable m_table{};
  CClassifier m_classifier;
  std::atomic<bool> m_bStop{false};
  CWakeEvent m_stopEvent;
  std::mutex m_mutex;
  std::condition_variable m_cvFound;
  std::vector<EShareFinding> m_findings;
  bool m_bEnded = false;
  bool m_bResult = false;
  std::thread m_thread;
};

std::string DnsQuery(const std::string& strLabels) { return std::string(12, '\0') + strLabels; }

TEST(CaptureLoopTest, ReportsFindingsUntilStopped) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const int nFd = BoundUdpSocket(53);
    ASSERT_GE(nFd, 0);

    CRunningLoop loop(ring);
    // A neighbour looks up the sharing tool's name, then asks this machine
    // for another name, and this machine answers: a DNS relay.
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                     DnsQuery("\x03" + DnsNamePattern(TOOL_NAME)))));
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5354, 53,
                                     DnsQuery("\x07"
                                              "example\x03org"))));
    EXPECT_EQ(loop.WaitForFindings(1), std::vector{EShareFinding::ToolNameQuery});
    ASSERT_TRUE(SendUdp(nFd, CCaptureRig::NEIGHBOUR, 5354, "answer"));
    EXPECT_EQ(loop.WaitForFindings(2),
              (std::vector{EShareFinding::ToolNameQuery, EShareFinding::DnsRelay}));
    EXPECT_TRUE(loop.Stop());
    close(nFd);
  });
}

TEST(CaptureLoopTest, WhatANeighbourForgesIsNoFinding) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    const int nFd = BoundUdpSocket(53);
    ASSERT_GE(nFd, 0);
    constexpr uint32_t SELF = CCaptureRig::SELF;
    constexpr uint32_t NEIGHBOUR = CCaptureRig::NEIGHBOUR;
    constexpr uint32_t BROADCAST = 0xFF00090A;   // 10.9.0.255
    constexpr uint32_t OTHER_HOST = 0x4D00090A;  // 10.9.0.77
    const std::string strToolQuery = DnsQuery("\x03" + DnsNamePattern(TOOL_NAME));

    CRunningLoop loop(ring);
    // Requests that the neighbour really sends this machine...
    ASSERT_TRUE(rig.Inject(TcpPacket(NEIGHBOUR, SELF, 40000, 1080, {"\x05\x01\x00", 3})));
    ASSERT_TRUE(rig.Inject(TcpPacket(NEIGHBOUR, SELF, 40001, 3128, "GET http://x/ HTTP/1.1")));
    ASSERT_TRUE(rig.Inject(UdpPacket(NEIGHBOUR, SELF, 5354, 53,
                                     DnsQuery("\x07"
                                              "example\x03org"))));
    // ... and the answers it writes in this machine's name, to its card.
    ASSERT_TRUE(rig.Inject(TcpPacket(SELF, NEIGHBOUR, 1080, 40000, {"\x05\x00", 2})));
    ASSERT_TRUE(rig.Inject(TcpPacket(SELF, NEIGHBOUR, 3128, 40001, "HTTP/1.1 200 OK\r\n")));
    ASSERT_TRUE(rig.Inject(UdpPacket(SELF, NEIGHBOUR, 53, 5354, "answer")));
    // The sharing tool's name, twice over: to everyone, to another host, and
    // to this machine in a later fragment whose bytes look like a query.
    auto laterFragment = UdpPacket(NEIGHBOUR, SELF, 5353, 53, strToolQuery);
    SetFragment(laterFragment, 0x0003);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(rig.InjectBroadcast(UdpPacket(NEIGHBOUR, BROADCAST, 5353, 53, strToolQuery)));
      ASSERT_TRUE(rig.Inject(UdpPacket(NEIGHBOUR, OTHER_HOST, 5353, 53, strToolQuery)));
      ASSERT_TRUE(rig.Inject(laterFragment));
    }
    // Behind them all, the name asked of this machine itself: the first
    // finding.
    ASSERT_TRUE(rig.Inject(UdpPacket(NEIGHBOUR, SELF, 5355, 53, strToolQuery)));
    EXPECT_EQ(loop.WaitForFindings(1), std::vector{EShareFinding::ToolNameQuery});

    // This machine's own answer to the neighbour's query still is one.
    ASSERT_TRUE(SendUdp(nFd, NEIGHBOUR, 5354, "answer"));
    EXPECT_EQ(loop.WaitForFindings(2),
              (std::vector{EShareFinding::ToolNameQuery, EShareFinding::DnsRelay}));
    EXPECT_TRUE(loop.Stop());
    EXPECT_EQ(loop.WaitForFindings(2),
              (std::vector{EShareFinding::ToolNameQuery, EShareFinding::DnsRelay}));
    close(nFd);
  });
}

TEST(CaptureLoopTest, TheFarthestBytesThatTheRulesReadAreCaptured) {
  // The longest tool name that the rules match ends at byte 63 of a query,
  // and so does the destination port behind the longest IPv4 header.
  const std::string strLongest = "abcdefghij.klmnopqrstuv";
  ASSERT_EQ(strLongest.size(), SHARE_TOOL_NAME_MAX);
  ASSERT_EQ(41 + DnsNamePattern(strLongest).size(), static_cast<size_t>(SHARE_RULES_REACH));
  WithCaptureRing(
      [&](CCaptureRig& rig, CPacketRing& ring) {
        const int nFd = BoundUdpSocket(53);
        ASSERT_GE(nFd, 0);
        // 39 no-operations and the end of the list: a 60-byte header.
        unsigned char options[40];
        std::memset(options, 1, sizeof options);
        options[39] = 0;
        ASSERT_EQ(setsockopt(nFd, IPPROTO_IP, IP_OPTIONS, options, sizeof options), 0);

        CRunningLoop loop(ring, strLongest);
        std::string strNearly = DnsNamePattern(strLongest);
        strNearly.back() = 'w';
        for (const std::string& strPattern : {strNearly, DnsNamePattern(strLongest)})
          ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                           DnsQuery("\x0a" + strPattern + '\0'))));
        EXPECT_EQ(loop.WaitForFindings(1), std::vector{EShareFinding::ToolNameQuery});
        // A query from port 5354 (14 EA), then the answer to it.
        ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5354, 53,
                                         DnsQuery("\x07"
                                                  "example\x03org"))));
        ASSERT_TRUE(SendUdp(nFd, CCaptureRig::NEIGHBOUR, 5354, "answer"));
        EXPECT_EQ(loop.WaitForFindings(2),
                  (std::vector{EShareFinding::ToolNameQuery, EShareFinding::DnsRelay}));
        EXPECT_TRUE(loop.Stop());
        close(nFd);
      },
      strLongest);
}

TEST(CaptureLoopTest, AnIdleLoopStopsThroughItsEventAlone) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    CRunningLoop loop(ring);
    // A lone query on a ring that nothing else reaches is still judged.
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                     DnsQuery("\x03" + DnsNamePattern(TOOL_NAME)))));
    EXPECT_EQ(loop.WaitForFindings(1), std::vector{EShareFinding::ToolNameQuery});
    loop.AskToStop();
    const bool bEnded = loop.WaitForEnd();
    EXPECT_TRUE(bEnded);
    // A loop that missed its event would sleep until a packet comes.
    if (!bEnded)
      rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53, DnsQuery("")));
    EXPECT_TRUE(loop.Stop());
  });
}

TEST(CaptureLoopTest, TheFollowingCaptureMovesAtOnceAndFindsItsCardGone) {
  WithCaptureRing([](CCaptureRig& rig, CPacketRing& ring) {
    ASSERT_TRUE(RunCommand("ip link add qc8 type veth peer name qc9 && ip link set qc8 up"));
    const int nDummy = static_cast<int>(if_nametoindex("qc8"));
    ASSERT_GT(nDummy, 0);
    CLocalAddressList localAddrs{};
    localAddrs[0] = CCaptureRig::SELF;
    CFlowTable table{};
    const CClassifier classifier{localAddrs, table, DnsNamePattern(TOOL_NAME), 0x0100007F};
    CCaptureTarget target;
    target.Set(rig.SelfIfIndex());
    std::mutex mutex;
    std::condition_variable cvChanged;
    std::vector<int> landings;
    std::vector<EShareFinding> findings;
    std::thread capture([&] {
      RunFollowingCapture(
          ring, classifier, target,
          [&](EShareFinding finding) {
            std::lock_guard lock(mutex);
            findings.push_back(finding);
            cvChanged.notify_all();
          },
          [&](int nIfIndex) {
            std::lock_guard lock(mutex);
            landings.push_back(nIfIndex);
            cvChanged.notify_all();
          });
    });
    const auto waitFor = [&](auto fnDone) {
      std::unique_lock lock(mutex);
      return cvChanged.wait_for(lock, std::chrono::seconds(10), fnDone);
    };

    EXPECT_TRUE(waitFor([&] { return landings == std::vector{rig.SelfIfIndex()}; }));
    ASSERT_TRUE(rig.Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                     DnsQuery("\x03" + DnsNamePattern(TOOL_NAME)))));
    EXPECT_TRUE(waitFor([&] { return findings.size() == 1; }));
    // To another card while the first is idle; then that card goes while
    // it is down, which its socket is not told.
    target.Set(nDummy);
    EXPECT_TRUE(waitFor([&] { return landings.size() == 2 && landings[1] == nDummy; }));
    ASSERT_TRUE(RunCommand("ip link set qc8 down"));
    ASSERT_TRUE(RunCommand("ip link del qc8"));
    EXPECT_TRUE(waitFor([&] { return landings.size() == 3 && landings[2] == 0; }));
    target.Stop();
    capture.join();
    EXPECT_EQ(landings, (std::vector{rig.SelfIfIndex(), nDummy, 0}));
  });
}

TEST(CaptureLoopTest, EndsWhenTheRingFails) {
  WithCaptureRing([](CCaptureRig&, CPacketRing& ring) {
    CRunningLoop loop(ring);
    ASSERT_TRUE(RunCommand("ip link del qc0"));
    EXPECT_TRUE(loop.WaitForEnd());
    EXPECT_FALSE(loop.Stop());
  });
}

}  // namespace
