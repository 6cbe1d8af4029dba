// The real quorvel-guard as the network under it changes: started before
// there is any, its card deleted and another taking the default route, and
// its gateway pin through the end of the session, a lost carrier and a new
// gateway. This machine is a network namespace of the test's own; its
// gateways are in a second one, where the test also counts the ARP requests
// that reach them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guard_helper/helper_run.h"
#include "support/net/own_network_namespace.h"

namespace {

constexpr uint32_t FIRST_GATEWAY = 0x01004D0A;  // 10.77.0.1, via qc0
constexpr uint32_t SELF_ON_QC0 = 0x02004D0A;    // 10.77.0.2
constexpr uint32_t SELF_ON_QD0 = 0x02004E0A;    // 10.78.0.2
constexpr const char* PINNED_ENTRY = "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT";
// The helper ticks at most once in its period of 10 s; a pin asked for
// later than this after the last one ticks again.
constexpr auto NEXT_TICK = std::chrono::milliseconds(10500);
// The client's local address list with dwAddress in its first slot, as
// the client sends it once it knows the address.
std::string AddressesLine(uint32_t dwAddress) {
  char szFirst[10];
  std::snprintf(szFirst, sizeof szFirst, " %08x", dwAddress);
  std::string strLine = std::string("addresses") + szFirst;
  for (int i = 1; i < 20; ++i) strLine += " 00000000";
  return strLine;
}

// This machine as a DNS relay on dwSelf:53: a neighbour in the namespace
// strFrom asks it, and it answers the neighbour. False when no query came.
bool RelayOneQuery(const std::string& strFrom, uint32_t dwSelf) {
  const int nServer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_port = htons(53);
  self.sin_addr.s_addr = dwSelf;
  bool bAnswered = false;
  if (bind(nServer, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
      SendNameQuery(strFrom, dwSelf, "relay.test")) {
    pollfd readable = {nServer, POLLIN, 0};
    char query[512];
    sockaddr_in neighbour = {};
    socklen_t nNeighbourSize = sizeof neighbour;
    const ssize_t nRead = poll(&readable, 1, 5000) == 1
                              ? recvfrom(nServer, query, sizeof query, 0,
                                         reinterpret_cast<sockaddr*>(&neighbour), &nNeighbourSize)
                              : -1;
    if (nRead > 2) {
      query[2] = static_cast<char>(0x81);  // the same message, as an answer
      bAnswered = sendto(nServer, query, static_cast<size_t>(nRead), 0,
                         reinterpret_cast<const sockaddr*>(&neighbour), nNeighbourSize) == nRead;
    }
  }
  close(nServer);
  return bAnswered;
}

class GuardHelperNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    static int s_nCount = 0;
    m_strGateways = "qvnet-g-" + std::to_string(getpid()) + "-" + std::to_string(++s_nCount);
    ASSERT_TRUE(RunCommand("ip netns add " + m_strGateways));
    m_bMade = true;
  }
  void TearDown() override {
    if (m_bMade) RunCommand("ip netns del " + m_strGateways + " 2>/dev/null");
  }

  // Runs on this machine's side: its card qc0 (10.77.0.2) or qd0
  // (10.78.0.2), whose peers qg0 and qh0 in the gateways' namespace hold
  // 10.77.0.1 and 10.78.0.1.
  bool AddCard(const std::string& strCard) const {
    const bool bFirst = strCard == "qc0";
    const std::string strPeer = bFirst ? "qg0" : "qh0";
    const std::string strNet = bFirst ? "10.77.0." : "10.78.0.";
    const std::string strMac = bFirst ? "02:00:00:00:77:0" : "02:00:00:00:78:0";
    return Run({"ip link add " + strCard + " address " + strMac + "2 type veth peer name " +
                    strPeer + " address " + strMac + "1 netns " + m_strGateways,
                "ip addr add " + strNet + "2/24 dev " + strCard, "ip link set " + strCard + " up",
                InGateways("addr add " + strNet + "1/24 dev " + strPeer),
                InGateways("link set " + strPeer + " up")});
  }
  // Starts the helper and reads its first lines: "ready", then where it
  // captures.
  void StartHelper(CHelperRun& helper, const std::string& strWhere) const {
    ASSERT_TRUE(helper.Start({GUARD_HELPER_BINARY}));
    ASSERT_EQ(helper.ReadLine(), "ready");
    ASSERT_EQ(helper.ReadLine(), strWhere);
  }
  // The first card with its default route and an entry for the gateway
  // that a pin can replace.
  bool MakePinnable() const {
    return AddCard("qc0") &&
           Run({"ip link set lo up", "ip route add default via 10.77.0.1",
                "ip neigh add 10.77.0.1 lladdr 02:00:00:00:00:99 dev qc0 nud stale"});
  }
  // That, and a helper that has pinned the gateway.
  void StartPinned(CHelperRun& helper) const {
    ASSERT_TRUE(MakePinnable());
    StartHelper(helper, "capturing qc0");
    ASSERT_TRUE(helper.Send("pin"));
    ASSERT_EQ(helper.ReadLine(), "pinned 0");
    ASSERT_EQ(Gateway(), PINNED_ENTRY);
  }
  static std::string Gateway() { return CommandOutput("ip neigh show 10.77.0.1 dev qc0"); }

  std::string InGateways(const std::string& strArguments) const {
    return "ip -n " + m_strGateways + " " + strArguments;
  }
  static bool Run(const std::vector<std::string>& steps) {
    for (const std::string& strStep : steps)
      if (!RunCommand(strStep)) {
        ADD_FAILURE() << strStep;
        return false;
      }
    return true;
  }

  // A packet socket in the gateways' namespace on qg0 that receives the ARP
  // packets reaching the first gateway.
  int WatchFirstGateway() const {
    int nFd = -1;
    std::thread thread([&] {
      const int nNamespace = open(("/run/netns/" + m_strGateways).c_str(), O_RDONLY | O_CLOEXEC);
      if (nNamespace < 0 || setns(nNamespace, CLONE_NEWNET) != 0) return;
      close(nNamespace);
      nFd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
      sockaddr_ll link = {};
      link.sll_family = AF_PACKET;
      link.sll_protocol = htons(ETH_P_ARP);
      link.sll_ifindex = static_cast<int>(if_nametoindex("qg0"));
      if (bind(nFd, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        close(nFd);
        nFd = -1;
      }
    });
    thread.join();
    return nFd;
  }
  // The requests for the first gateway that the watch received by now.
  static int CountRequests(int nFd) {
    int nRequests = 0;
    unsigned char packet[64];
    for (ssize_t nRead; (nRead = recv(nFd, packet, sizeof packet, MSG_DONTWAIT)) >= 28;)
      nRequests += packet[7] == 1 && std::memcmp(packet + 24, &FIRST_GATEWAY, 4) == 0;
    close(nFd);
    return nRequests;
  }

  std::string m_strGateways;
  bool m_bMade = false;
};

TEST_F(GuardHelperNetworkTest, StartedBeforeTheNetworkItCapturesOnceADefaultRouteComes) {
  const bool bEntered = InOwnNetworkNamespace([&] {
    ASSERT_TRUE(RunCommand("ip link set lo up"));
    CHelperRun helper;
    StartHelper(helper, "waiting");
    ASSERT_TRUE(AddCard("qc0"));
    ASSERT_TRUE(RunCommand("ip route add default via 10.77.0.1"));
    EXPECT_EQ(helper.ReadLine(), "capturing qc0");
    // The client's list, as it sends it once it has an address; the answer
    // to a pin shows that the helper has read it.
    ASSERT_TRUE(helper.Send(AddressesLine(SELF_ON_QC0)));
    ASSERT_TRUE(helper.Send("pin"));
    ASSERT_EQ(helper.ReadLine().rfind("pinned ", 0), 0u);
    ASSERT_TRUE(SendNameQuery(m_strGateways, SELF_ON_QC0, SHARE_TOOL_HOST_NAME));
    EXPECT_EQ(helper.ReadLine(), "finding tool-name");
    const int nStatus = helper.Finish();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

TEST_F(GuardHelperNetworkTest, TheCaptureFollowsTheDefaultRouteFromCardToCard) {
  const bool bEntered = InOwnNetworkNamespace([&] {
    // Both cards' addresses are local from the start; the default route
    // leads through the first.
    ASSERT_TRUE(AddCard("qc0") && AddCard("qd0"));
    ASSERT_TRUE(Run({"ip link set lo up", "ip route add default via 10.77.0.1"}));
    CHelperRun helper;
    StartHelper(helper, "capturing qc0");

    // The other card takes the default route while the first stays.
    ASSERT_TRUE(RunCommand("ip route replace default via 10.78.0.1"));
    EXPECT_EQ(helper.ReadLine(), "capturing qd0");
    ASSERT_TRUE(SendNameQuery(m_strGateways, SELF_ON_QD0, SHARE_TOOL_HOST_NAME));
    EXPECT_EQ(helper.ReadLine(), "finding tool-name");

    // The capture's card goes, and with it the only default route.
    ASSERT_TRUE(RunCommand("ip link del qd0"));
    EXPECT_EQ(helper.ReadLine(), "waiting");
    ASSERT_TRUE(RunCommand("ip route add default via 10.77.0.1"));
    EXPECT_EQ(helper.ReadLine(), "capturing qc0");

    // A new card takes the route, and a relay on it is found.
    ASSERT_TRUE(AddCard("qd0"));
    ASSERT_TRUE(RunCommand("ip route replace default via 10.78.0.1"));
    EXPECT_EQ(helper.ReadLine(), "capturing qd0");
    ASSERT_TRUE(RelayOneQuery(m_strGateways, SELF_ON_QD0));
    EXPECT_EQ(helper.ReadLine(), "finding dns-relay");
    const int nStatus = helper.Finish();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

TEST_F(GuardHelperNetworkTest, ThePinEndsWithItsSessionAndItsNetwork) {
  const struct {
    const char* pszName;
    std::vector<std::string> steps;  // on this machine; "" ends the helper's input
  } cases[] = {
      {"logout", {}},
      {"the client ends", {""}},
      {"the carrier goes", {"ip -n GATEWAYS link set qg0 down"}},
      {"another gateway",
       {"ip -n GATEWAYS addr add 10.77.0.5/24 dev qg0", "ip route replace default via 10.77.0.5"}},
      {"another card", {"QD0", "ip route replace default via 10.78.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const bool bEntered = InOwnNetworkNamespace([&] {
      CHelperRun helper;
      StartPinned(helper);
      bool bInputEnded = false;
      for (std::string strStep : c.steps) {
        if (strStep.empty()) {
          const int nStatus = helper.Finish();
          EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
          bInputEnded = true;
        } else if (strStep == "QD0") {
          ASSERT_TRUE(AddCard("qd0"));
        } else {
          if (const size_t nAt = strStep.find("GATEWAYS"); nAt != std::string::npos)
            strStep.replace(nAt, 8, m_strGateways);
          ASSERT_TRUE(RunCommand(strStep)) << strStep;
        }
      }
      if (c.steps.empty()) {
        ASSERT_TRUE(helper.Send("unpin"));
      }
      if (!bInputEnded) {
        EXPECT_EQ(helper.ReadLine(), "unpinned");
      }
      // Gone, so that the kernel resolves the gateway again.
      EXPECT_EQ(Gateway(), "");
      // Nothing is left to remove, and a pin asked for within the period
      // sends nothing and says that none stands.
      if (!bInputEnded) {
        ASSERT_TRUE(helper.Send("unpin"));
        ASSERT_TRUE(helper.Send("pin"));
        EXPECT_EQ(helper.ReadLine(), "pinned -1");
      }
    });
    if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
    RunCommand("ip -n " + m_strGateways + " link del qg0 2>/dev/null");
    RunCommand("ip -n " + m_strGateways + " link del qh0 2>/dev/null");
  }
}

TEST_F(GuardHelperNetworkTest, ManyPinsInAPeriodSendOneRequest) {
  const bool bEntered = InOwnNetworkNamespace([&] {
    ASSERT_TRUE(MakePinnable());
    const int nWatch = WatchFirstGateway();
    ASSERT_GE(nWatch, 0);
    CHelperRun helper;
    StartHelper(helper, "capturing qc0");
    constexpr int PINS = 20;
    for (int i = 0; i < PINS; ++i) ASSERT_TRUE(helper.Send("pin"));
    for (int i = 0; i < PINS; ++i) ASSERT_EQ(helper.ReadLine(), "pinned 0") << i;
    // Nor does a removal in between buy another request.
    ASSERT_TRUE(helper.Send("unpin"));
    for (int i = 0; i < PINS; ++i) ASSERT_TRUE(helper.Send("pin"));
    EXPECT_EQ(helper.ReadLine(), "unpinned");
    for (int i = 0; i < PINS; ++i) ASSERT_EQ(helper.ReadLine(), "pinned -1") << i;
    EXPECT_EQ(CountRequests(nWatch), 1);
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

TEST_F(GuardHelperNetworkTest, AnEntrySomeoneElseChangedIsPinnedAgainByTheNextTick) {
  const bool bEntered = InOwnNetworkNamespace([&] {
    // The entry already as a pin writes it: the first tick finds it so and
    // keeps that knowledge, until the kernel says that it changed.
    ASSERT_TRUE(AddCard("qc0"));
    ASSERT_TRUE(Run({"ip link set lo up", "ip route add default via 10.77.0.1",
                     "ip neigh add 10.77.0.1 lladdr 02:00:00:00:77:01 dev qc0 nud permanent"}));
    CHelperRun helper;
    StartHelper(helper, "capturing qc0");
    ASSERT_TRUE(helper.Send("pin"));
    ASSERT_EQ(helper.ReadLine(), "pinned 0");
    ASSERT_TRUE(
        RunCommand("ip neigh replace 10.77.0.1 lladdr 02:00:00:00:00:98 dev qc0 nud permanent"));
    std::this_thread::sleep_for(NEXT_TICK);
    ASSERT_TRUE(helper.Send("pin"));
    EXPECT_EQ(helper.ReadLine(), "pinned 0");
    EXPECT_EQ(Gateway(), PINNED_ENTRY);
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

}  // namespace
