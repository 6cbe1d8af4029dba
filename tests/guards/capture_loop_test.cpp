// The helper's capture loop on a real ring, in a network namespace of the
// test's own: a neighbour's packets and this machine's answers become
// findings.
#include "guard_helper/capture_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guards/share_filter.h"
#include "support/net/capture_rig.h"

namespace {

using CaptureLoopTest = ::testing::Test;

const std::string kToolName = "www.homeshare.test";

// The loop on its own thread, its findings collected.
class CRunningLoop {
 public:
  explicit CRunningLoop(CPacketRing& ring) {
    for (auto& slot : m_localAddrs) slot = 0;
    m_localAddrs[0] = CCaptureRig::SELF;
    m_thread = std::thread([this, &ring] {
      m_bResult = RunCaptureLoop(ring, m_classifier, m_bStop, [this](EShareFinding finding) {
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
  // What the loop returned.
  bool Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_bResult;
  }

 private:
  CLocalAddressList m_localAddrs;
  CFlowTable m_table{};
  CClassifier m_classifier{m_localAddrs, m_table.data(), DnsNamePattern(kToolName), 0x0100007F};
  std::atomic<bool> m_bStop{false};
  std::mutex m_mutex;
  std::condition_variable m_cvFound;
  std::vector<EShareFinding> m_findings;
  bool m_bEnded = false;
  bool m_bResult = false;
  std::thread m_thread;
};

std::string DnsQuery(const std::string& strLabels) { return std::string(12, '\0') + strLabels; }

TEST(CaptureLoopTest, ReportsFindingsUntilStopped) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace and a packet socket need root";
  const bool bEntered = InOwnNetworkNamespace([] {
    auto rig = CCaptureRig::Make();
    ASSERT_TRUE(rig);
    CPacketRing ring;
    std::string strError;
    ASSERT_TRUE(ring.Open(rig->SelfIfIndex(), ShareCaptureFilter(), strError)) << strError;
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = CCaptureRig::SELF;
    address.sin_port = htons(53);
    ASSERT_EQ(bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    CRunningLoop loop(ring);
    // A neighbour looks up the sharing tool's name, then asks this machine
    // for another name, and this machine answers: a DNS relay.
    ASSERT_TRUE(rig->Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5353, 53,
                                      DnsQuery("\x03" + DnsNamePattern(kToolName)))));
    ASSERT_TRUE(rig->Inject(UdpPacket(CCaptureRig::NEIGHBOUR, CCaptureRig::SELF, 5354, 53,
                                      DnsQuery("\x07"
                                               "example\x03org"))));
    EXPECT_EQ(loop.WaitForFindings(1), std::vector{EShareFinding::ToolNameQuery});
    sockaddr_in neighbour = address;
    neighbour.sin_addr.s_addr = CCaptureRig::NEIGHBOUR;
    neighbour.sin_port = htons(5354);
    ASSERT_EQ(sendto(nFd, "answer", 6, 0, reinterpret_cast<const sockaddr*>(&neighbour),
                     sizeof neighbour),
              6);
    EXPECT_EQ(loop.WaitForFindings(2),
              (std::vector{EShareFinding::ToolNameQuery, EShareFinding::DnsRelay}));
    EXPECT_TRUE(loop.Stop());
    close(nFd);
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

TEST(CaptureLoopTest, EndsWhenTheRingFails) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace and a packet socket need root";
  const bool bEntered = InOwnNetworkNamespace([] {
    auto rig = CCaptureRig::Make();
    ASSERT_TRUE(rig);
    CPacketRing ring;
    std::string strError;
    ASSERT_TRUE(ring.Open(rig->SelfIfIndex(), ShareCaptureFilter(), strError)) << strError;
    CRunningLoop loop(ring);
    ASSERT_TRUE(RunCommand("ip link del qc0"));
    EXPECT_TRUE(loop.WaitForEnd());
    EXPECT_FALSE(loop.Stop());
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

}  // namespace
