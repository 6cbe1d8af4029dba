// The gateway pinning against real kernels: a client and a gateway in
// network namespaces of the test's own, joined by a veth pair, the client
// with its default route via the gateway.

#include "platform/linux/gateway_arp_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guards/gateway_pinning.h"
#include "platform/linux/netlink_events.h"
#include "support/net/own_network_namespace.h"

namespace {

using CHardwareAddress = std::array<unsigned char, 6>;

constexpr CHardwareAddress GATEWAY_MAC = {0x02, 0, 0, 0, 0x77, 0x01};
// The protocol addresses are in network byte order as a little-endian machine reads them:
// 0x01004D0A lies in memory as 0A 4D 00 01, which is 10.77.0.1. The frame code depends on this,
// since it copies and compares these constants as raw bytes.
constexpr uint32_t GATEWAY = 0x01004D0A;      // 10.77.0.1
constexpr uint32_t SECOND_HOST = 0x05004D0A;  // 10.77.0.5, also the gateway's
constexpr const char* PROBE = "198.51.100.7";
constexpr uint32_t PROBE_ADDRESS = 0x076433C6;
// How long most tests let the resolver wait for replies. It bounds the tests in which the gateway
// stays silent, and one of them checks that the wait really lasts this long.
constexpr auto SHORT_WAIT = std::chrono::milliseconds(300);
constexpr CHardwareAddress CLIENT_MAC = {0x02, 0, 0, 0, 0x77, 0x02};
constexpr uint32_t CLIENT = 0x02004D0A;  // 10.77.0.2
constexpr CHardwareAddress BROADCAST_MAC = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr CHardwareAddress FORGED_MAC = {0x02, 0, 0, 0, 0x66, 0x01};
constexpr CHardwareAddress OTHER_FORGED_MAC = {0x02, 0, 0, 0, 0x66, 0x02};

// Runs fnBody on a thread that has joined the named network namespace.
void InNamespace(const std::string& strName, const std::function<void()>& fnBody) {
  // setns moves only the calling thread, so a thread of its own keeps the test's main thread in
  // its original namespace. A failed ASSERT here leaves only the lambda: fnBody is then not run
  // and the caller goes on, which is why callers start their results at a value no test expects.
  std::thread thread([&] {
    const int nFd = open(("/run/netns/" + strName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nFd, 0) << strName;
    const int nJoined = setns(nFd, CLONE_NEWNET);
    close(nFd);
    ASSERT_EQ(nJoined, 0) << strName;
    fnBody();
  });
  // Joining before the return lets fnBody capture the caller's locals by reference.
  thread.join();
}

// One ARP reply as a neighbour may write it: the frame's destination and
// the reply's four addresses (the sender's protocol address is always the
// gateway's).
struct CForgedReply {
  CHardwareAddress frameTo;
  CHardwareAddress senderHardware;
  CHardwareAddress targetHardware;
  uint32_t dwTargetAddress;
};

// A neighbour on the gateway's link that answers the client's ARP request
// for the gateway with its own replies, or sends them before any request.
class CForger {
 public:
  // Returns only after the thread has reported whether its socket is bound. A request sent after
  // that is queued for the forger even if its thread has not reached poll yet. The promise is a
  // local captured by reference, which works because the constructor blocks on the future.
  CForger(const std::string& strNamespace, std::vector<CForgedReply> replies, bool bBeforeRequest) {
    std::promise<bool> ready;
    std::future<bool> bReady = ready.get_future();
    m_thread = std::thread([=, &ready, replies = std::move(replies)] {
      const int nFd = OpenOnGatewayLink(strNamespace);
      ready.set_value(nFd >= 0);
      if (nFd < 0) return;
      if (bBeforeRequest || WaitForRequest(nFd))
        for (const CForgedReply& reply : replies) Send(nFd, reply);
      close(nFd);
    });
    m_bReady = bReady.get();
  }
  // Waits until the replies are sent, or until WaitForRequest gives up. Leaving the scope of a
  // forger therefore also means that none of its replies can still be sent into the next case.
  ~CForger() { m_thread.join(); }
  bool Ready() const { return m_bReady; }

 private:
  static int OpenOnGatewayLink(const std::string& strNamespace) {
    const int nNamespace = open(("/run/netns/" + strNamespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (nNamespace < 0) return -1;
    const int nJoined = setns(nNamespace, CLONE_NEWNET);
    close(nNamespace);
    if (nJoined != 0) return -1;
    const int nFd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    sockaddr_ll link = {};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(if_nametoindex("qg0"));
    // The bind does two jobs: it limits what is received to ARP on qg0, and it gives the plain
    // send in Send its outgoing link.
    if (nFd >= 0 && bind(nFd, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0)
      return nFd;
    if (nFd >= 0) close(nFd);
    return -1;
  }
  // The client's request for the gateway, or false after a few seconds.
  static bool WaitForRequest(int nFd) {
    // The five seconds apply to each poll, so every frame that arrives starts them anew. Frames
    // that do not match are dropped and the wait goes on.
    pollfd readable = {nFd, POLLIN, 0};
    while (poll(&readable, 1, 5000) > 0) {
      unsigned char frame[128];
      const ssize_t nRead = recv(nFd, frame, sizeof frame, 0);
      // The offsets include the 14-byte Ethernet header: 14 + 7 = 21 is the operation's low byte
      // (1 for a request), 14 + 8 = 22 the sender's hardware address, 14 + 24 = 38 the target's
      // protocol address. 42 is the header plus the 28 bytes of ARP.
      if (nRead >= 42 && frame[21] == 1 && std::memcmp(frame + 22, CLIENT_MAC.data(), 6) == 0 &&
          std::memcmp(frame + 38, &GATEWAY, 4) == 0)
        return true;
    }
    return false;
  }
  static void Send(int nFd, const CForgedReply& reply) {
    // 60 bytes is the shortest Ethernet frame without its checksum. The ARP packet ends at byte 42
    // and the rest stays zero as padding.
    unsigned char frame[60] = {};
    std::memcpy(frame, reply.frameTo.data(), 6);
    // The frame's own source is FORGED_MAC whatever the reply claims as its sender, so the two
    // differ in cases such as the one with a multicast sender.
    std::memcpy(frame + 6, FORGED_MAC.data(), 6);
    // Fills bytes 12 to 21: the EtherType of ARP, then Ethernet, IPv4, the address lengths 6 and
    // 4, and operation 2, a reply. The four addresses follow directly from byte 22 on.
    const unsigned char HEADER[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
    std::memcpy(frame + 12, HEADER, sizeof HEADER);
    std::memcpy(frame + 22, reply.senderHardware.data(), 6);
    std::memcpy(frame + 28, &GATEWAY, 4);
    std::memcpy(frame + 32, reply.targetHardware.data(), 6);
    std::memcpy(frame + 38, &reply.dwTargetAddress, 4);
    send(nFd, frame, sizeof frame, 0);
  }

  std::thread m_thread;
  bool m_bReady = false;
};

// Builds a fresh pair of namespaces for each test, with qc0 on the client's side and qg0 on the
// gateway's. The kernel calls under test must run in the client's namespace, so tests go through
// ResolveInClient, TickInClient or InNamespace, while the ip commands select the namespace by
// name.
class GatewayArpLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    // The process id keeps parallel runs of the binary apart, and the counter keeps the tests of
    // one run apart, so a namespace that could not be deleted does not collide with the next one.
    static int s_nCount = 0;
    const std::string strTag = std::to_string(getpid()) + "-" + std::to_string(++s_nCount);
    m_strClient = "qvarp-c-" + strTag;
    m_strGateway = "qvarp-g-" + strTag;
    // Set before the first command, so that TearDown also removes what a SetUp that failed halfway
    // has made. GoogleTest calls TearDown after a skip or a failure in SetUp too; after a skip the
    // flag is still false and nothing is deleted.
    m_bMade = true;
    ASSERT_TRUE(RunCommand("ip netns add " + m_strClient + " && ip netns add " + m_strGateway));
    // Both ends get fixed hardware addresses, which must agree with CLIENT_MAC and GATEWAY_MAC.
    // The peer is created directly in the gateway's namespace.
    ASSERT_TRUE(
        RunCommand(InClient("link add qc0 address 02:00:00:00:77:02 type veth peer name qg0"
                            " address 02:00:00:00:77:01 netns " +
                            m_strGateway)));
    for (const char* pszStep : {"addr add 10.77.0.2/24 dev qc0", "link set qc0 up",
                                "link set lo up", "route add default via 10.77.0.1"})
      ASSERT_TRUE(RunCommand(InClient(pszStep))) << pszStep;
    for (const char* pszStep : {"addr add 10.77.0.1/24 dev qg0", "addr add 10.77.0.5/24 dev qg0",
                                "link set qg0 up", "link set lo up"})
      ASSERT_TRUE(RunCommand(InGateway(pszStep))) << pszStep;
    // Interface indexes belong to a namespace, so the lookup has to happen inside the client's.
    InNamespace(m_strClient, [&] { m_nClientLink = if_nametoindex("qc0"); });
    ASSERT_NE(m_nClientLink, 0u);
  }
  void TearDown() override {
    if (!m_bMade) return;
    RunCommand("ip netns del " + m_strClient + " 2>/dev/null");
    RunCommand("ip netns del " + m_strGateway + " 2>/dev/null");
  }

  std::string InClient(const std::string& strArguments) const {
    return "ip -n " + m_strClient + " " + strArguments;
  }
  std::string InGateway(const std::string& strArguments) const {
    return "ip -n " + m_strGateway + " " + strArguments;
  }
  // Gives the client an ordinary entry for the gateway with a hardware
  // address other than its own, as a stale guess would leave it.
  bool MakeClientEntryStale() const {
    // The replace works whether or not there is an entry, and also turns a permanent one back into
    // an ordinary one. Tests that loop use it to undo the pin of the round before.
    return RunCommand(
        InClient("neigh replace 10.77.0.1 lladdr 02:00:00:00:00:99 dev qc0 nud stale"));
  }
  // The client's entry for the gateway as "ip neigh" shows it, "" when none.
  std::string ClientNeighbour() const {
    return CommandOutput(InClient("neigh show 10.77.0.1 dev qc0"));
  }

  int ResolveInClient(IGatewayArp& arp, uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                      CHardwareAddress& hardwareAddress) {
    // 1 is neither success nor one of the negative results the tests expect, so a body that never
    // ran in the namespace cannot pass for a result.
    int nResult = 1;
    InNamespace(m_strClient, [&] {
      nResult = arp.ResolveGateway(dwProbe, nIfIndex, dwNextHop, hardwareAddress);
    });
    return nResult;
  }
  int TickInClient(IGatewayArp& arp, const char* pszProbe = PROBE) {
    int nResult = 1;
    InNamespace(m_strClient, [&] { nResult = PinGatewayArpTick(pszProbe, arp); });
    return nResult;
  }

  // A packet socket on the gateway's link that sees the ARP packets reaching it.
  int WatchGatewayArp(const char* pszLink = "qg0") {
    int nFd = -1;
    InNamespace(m_strGateway, [&] {
      // With protocol 0 the socket receives nothing until the bind names both ARP and the link, so
      // no packet of another link slips in. SOCK_DGRAM strips the Ethernet header, so each packet
      // starts with the ARP header. A socket bound to one protocol is not shown outgoing packets,
      // so the gateway's replies do not appear.
      nFd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_ll link = {};
      link.sll_family = AF_PACKET;
      link.sll_protocol = htons(ETH_P_ARP);
      link.sll_ifindex = static_cast<int>(if_nametoindex(pszLink));
      if (bind(nFd, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        close(nFd);
        nFd = -1;
      }
    });
    return nFd;
  }
  // The ARP packets that the watch has received, waiting a little for the first.
  static std::vector<std::vector<unsigned char>> ReadWatch(int nFd) {
    std::vector<std::vector<unsigned char>> packets;
    pollfd readable = {nFd, POLLIN, 0};
    // Only the first poll waits, for up to 300 ms; later ones take what is already queued. An
    // empty result therefore means that nothing came within that time. The descriptor is closed at
    // the end, so a watch can be read only once.
    for (int nTimeout = 300; poll(&readable, 1, nTimeout) > 0; nTimeout = 0) {
      unsigned char buffer[64];
      const ssize_t nRead = recv(nFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (nRead < 0) break;
      packets.emplace_back(buffer, buffer + nRead);
    }
    close(nFd);
    return packets;
  }

  std::string m_strClient;
  std::string m_strGateway;
  bool m_bMade = false;
  uint32_t m_nClientLink = 0;
};

TEST_F(GatewayArpLinuxTest, ResolvesTheGatewayFromTheWireNotTheCache) {
  // A stale entry with another host's address must not be the answer.
  ASSERT_TRUE(MakeClientEntryStale());
  // Opened before the question is asked, so the request waits in the socket's queue until
  // ReadWatch collects it.
  const int nWatch = WatchGatewayArp();
  ASSERT_GE(nWatch, 0);
  CLinuxGatewayArp arp;
  uint32_t nIfIndex = 0;
  uint32_t dwNextHop = 0;
  CHardwareAddress hardwareAddress = {};
  ASSERT_EQ(ResolveInClient(arp, PROBE_ADDRESS, nIfIndex, dwNextHop, hardwareAddress), 0);
  EXPECT_EQ(nIfIndex, m_nClientLink);
  EXPECT_EQ(dwNextHop, GATEWAY);
  EXPECT_EQ(hardwareAddress, GATEWAY_MAC);

  // One request of ours, from the link's own address 02:00:00:00:77:02 and the
  // route's source 10.77.0.2, for 10.77.0.1.
  const auto packets = ReadWatch(nWatch);
  ASSERT_EQ(packets.size(), 1u);
  const unsigned char REQUEST[28] = {0,  1,  8, 0, 6, 4, 0, 1, 2, 0, 0,  0,  0x77, 2,
                                     10, 77, 0, 2, 0, 0, 0, 0, 0, 0, 10, 77, 0,    1};
  // The received packet may carry padding after the 28 bytes of ARP, so only its beginning is
  // compared.
  ASSERT_GE(packets[0].size(), sizeof REQUEST);
  EXPECT_EQ(std::vector<unsigned char>(packets[0].begin(), packets[0].begin() + sizeof REQUEST),
            std::vector<unsigned char>(std::begin(REQUEST), std::end(REQUEST)));

  InNamespace(m_strClient,
              [&] { EXPECT_EQ(arp.PinArpEntry(nIfIndex, dwNextHop, hardwareAddress), 0); });
  EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
}

TEST_F(GatewayArpLinuxTest, AHostOnTheLinkIsItsOwnNextHop) {
  CLinuxGatewayArp arp;
  uint32_t nIfIndex = 0;
  uint32_t dwNextHop = 0;
  CHardwareAddress hardwareAddress = {};
  ASSERT_EQ(ResolveInClient(arp, SECOND_HOST, nIfIndex, dwNextHop, hardwareAddress), 0);
  EXPECT_EQ(nIfIndex, m_nClientLink);
  EXPECT_EQ(dwNextHop, SECOND_HOST);
  EXPECT_EQ(hardwareAddress, GATEWAY_MAC);
}

TEST_F(GatewayArpLinuxTest, PinsTheEntryThatTrafficMade) {
  // One datagram is enough to make the kernel resolve the gateway by itself. Whether anything
  // listens on the port does not matter, since only the resulting neighbour entry is used.
  InNamespace(m_strClient, [] {
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in gateway = {};
    gateway.sin_family = AF_INET;
    gateway.sin_port = htons(9);
    gateway.sin_addr.s_addr = GATEWAY;
    sendto(nFd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway);
    close(nFd);
  });
  // The kernel resolves in the background, so this polls for up to 100 times 20 ms, about two
  // seconds. The assertion afterwards shows the actual entry if it never became reachable.
  for (int i = 0; i < 100 && ClientNeighbour().find("REACHABLE") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 REACHABLE");

  CLinuxGatewayArp arp;
  EXPECT_EQ(TickInClient(arp), 0);
  EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
  // The next tick writes the same entry again.
  EXPECT_EQ(TickInClient(arp), 0);
  EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
}

TEST_F(GatewayArpLinuxTest, ASilentGatewayLeavesTheEntryAsItWas) {
  // Without an address qg0 answers no ARP request, yet the link stays up, so the client's route
  // stays valid and the failure is a missing reply rather than a missing route.
  ASSERT_TRUE(RunCommand(InGateway("addr flush dev qg0")));
  ASSERT_TRUE(MakeClientEntryStale());
  const std::string strBefore = ClientNeighbour();
  ASSERT_EQ(strBefore, "10.77.0.1 lladdr 02:00:00:00:00:99 STALE");

  CLinuxGatewayArp arp(SHORT_WAIT);
  uint32_t nIfIndex = 0;
  uint32_t dwNextHop = 0;
  CHardwareAddress hardwareAddress = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ResolveInClient(arp, PROBE_ADDRESS, nIfIndex, dwNextHop, hardwareAddress), -2);
  // It waited for the reply rather than giving up at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, SHORT_WAIT);
  // The route was found before the wait, so the card and the next hop are filled in even though
  // the call fails; only the hardware address stays zero.
  EXPECT_EQ(nIfIndex, m_nClientLink);
  EXPECT_EQ(dwNextHop, GATEWAY);
  EXPECT_EQ(hardwareAddress, CHardwareAddress{});

  EXPECT_EQ(TickInClient(arp), -2);
  EXPECT_EQ(ClientNeighbour(), strBefore);
}

TEST_F(GatewayArpLinuxTest, NoRouteSendsNoRequestAndTouchesNothing) {
  ASSERT_TRUE(RunCommand(InClient("route del default")));
  ASSERT_TRUE(MakeClientEntryStale());
  const std::string strBefore = ClientNeighbour();
  const int nWatch = WatchGatewayArp();
  ASSERT_GE(nWatch, 0);

  CLinuxGatewayArp arp(SHORT_WAIT);
  // 99 is neither the link's index nor a next hop of this network, so any write to the outputs
  // before the failure would show.
  uint32_t nIfIndex = 99;
  uint32_t dwNextHop = 99;
  CHardwareAddress hardwareAddress = {};
  EXPECT_EQ(ResolveInClient(arp, PROBE_ADDRESS, nIfIndex, dwNextHop, hardwareAddress), -1);
  EXPECT_EQ(nIfIndex, 99u);
  EXPECT_EQ(dwNextHop, 99u);
  // Neither does a probe text that is no address (0.0.0.0 is this host's own).
  EXPECT_EQ(TickInClient(arp, "no address"), -1);
  EXPECT_EQ(TickInClient(arp, PROBE), -1);

  EXPECT_TRUE(ReadWatch(nWatch).empty());
  EXPECT_EQ(ClientNeighbour(), strBefore);
}

TEST_F(GatewayArpLinuxTest, WithoutAnEntryToDeleteNoneIsCreated) {
  // Nothing has been sent to the gateway since SetUp, so the kernel has had no reason to make an
  // entry.
  ASSERT_EQ(ClientNeighbour(), "");
  CLinuxGatewayArp arp;
  // The gateway does answer here, so the -1 comes from the missing entry and not from a failed
  // resolution, which would give -2.
  EXPECT_EQ(TickInClient(arp), -1);
  EXPECT_EQ(ClientNeighbour(), "");
}

TEST_F(GatewayArpLinuxTest, ForgedRepliesAreNeverPinnedAndDisagreeingOnesStopThePin) {
  // The reply that passes every check: sent to the client's card, naming the client's hardware and
  // protocol address, with a unicast sender. The single-reply cases after the first each spoil it
  // in one respect, so a refusal can be put down to that respect.
  const CForgedReply PLAUSIBLE = {CLIENT_MAC, FORGED_MAC, CLIENT_MAC, CLIENT};
  const auto Forged = [&](auto fnChange) {
    CForgedReply reply = PLAUSIBLE;
    fnChange(reply);
    return std::vector<CForgedReply>{reply};
  };
  const struct {
    const char* pszName;
    std::vector<CForgedReply> replies;
    bool bBeforeRequest;
    bool bDisagree;  // the forged replies alone would be trusted
  } cases[] = {
      {"unsolicited, before the request", {PLAUSIBLE}, true, false},
      {"gratuitous", Forged([](CForgedReply& r) {
         // A gratuitous reply announces its sender to everyone, so its target protocol address is
         // the gateway's own and its frame goes to the broadcast address.
         r.frameTo = r.targetHardware = BROADCAST_MAC;
         r.dwTargetAddress = GATEWAY;
       }),
       false, false},
      {"to another card", Forged([](CForgedReply& r) { r.targetHardware[5] = 0x09; }), false,
       false},
      {"to another address", Forged([](CForgedReply& r) { r.dwTargetAddress = SECOND_HOST; }),
       false, false},
      {"in a broadcast frame", Forged([](CForgedReply& r) { r.frameTo = BROADCAST_MAC; }), false,
       false},
      {"from the zero address", Forged([](CForgedReply& r) { r.senderHardware = {}; }), false,
       false},
      {"from the broadcast address",
       Forged([](CForgedReply& r) { r.senderHardware = BROADCAST_MAC; }), false, false},
      {"from a multicast address",
       Forged([](CForgedReply& r) { r.senderHardware = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}; }),
       false, false},
      {"two that disagree",
       {PLAUSIBLE, {CLIENT_MAC, OTHER_FORGED_MAC, CLIENT_MAC, CLIENT}},
       false,
       true},
  };
  for (const auto& c : cases) {
    // With the gateway silent, a forged reply that was wrongly accepted would be pinned. With the
    // gateway answering, the same reply must not keep the true one from being pinned, except where
    // the forged replies disagree among themselves.
    for (const bool bGatewayAnswers : {false, true}) {
      SCOPED_TRACE(std::string(c.pszName) + (bGatewayAnswers ? ", gateway answers" : ""));
      // arp_ignore 8 makes the kernel answer no ARP request for its local addresses, and 0
      // restores the usual answers. This silences the gateway without removing its address or
      // taking the link down, which the forger still needs.
      ASSERT_TRUE(
          RunCommand("ip netns exec " + m_strGateway +
                     " sysctl -qw net.ipv4.conf.all.arp_ignore=" + (bGatewayAnswers ? "0" : "8")));
      ASSERT_TRUE(MakeClientEntryStale());
      CForger forger(m_strGateway, c.replies, c.bBeforeRequest);
      ASSERT_TRUE(forger.Ready());
      CLinuxGatewayArp arp(SHORT_WAIT);
      const int nResult = TickInClient(arp);
      if (bGatewayAnswers && !c.bDisagree) {
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
      } else {
        // -2 means that no acceptable reply came, -3 that acceptable replies named different
        // hardware addresses. The two must stay apart, because the second holds even when the
        // gateway's true reply is among them.
        EXPECT_EQ(nResult, c.bDisagree ? -3 : -2);
        EXPECT_EQ(ClientNeighbour().find("PERMANENT"), std::string::npos) << ClientNeighbour();
      }
    }
  }
}

TEST_F(GatewayArpLinuxTest, AFloodOfRepliesDuringTheWaitIsTrustedByNoneBeforeItByAll) {
  // More replies than the ring holds, each agreeing with the gateway: one
  // that was dropped may have disagreed. Before the request they are set
  // aside like any other.
  const std::vector<CForgedReply> FLOOD(400, {CLIENT_MAC, GATEWAY_MAC, CLIENT_MAC, CLIENT});
  const struct {
    const char* pszName;
    bool bBeforeRequest;
    int nExpected;
    const char* pszAfter;
  } cases[] = {
      {"during the wait", false, -3, "10.77.0.1 lladdr 02:00:00:00:00:99 STALE"},
      {"before the request", true, 0, "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(MakeClientEntryStale());
    CLinuxGatewayArp arp(SHORT_WAIT);
    // The socket is open, and queues, from the first question on.
    ASSERT_EQ(TickInClient(arp), 0);
    // The tick before has pinned the gateway's address. Without going back to the stale entry, a
    // second tick that wrote nothing would look the same as one that pinned.
    ASSERT_TRUE(MakeClientEntryStale());
    // Held in an optional so that the forger can be destroyed, and its thread joined, before the
    // tick in one case and after it in the other.
    std::optional<CForger> forger;
    forger.emplace(m_strGateway, FLOOD, c.bBeforeRequest);
    ASSERT_TRUE(forger->Ready());
    // Destroying the forger joins its thread, so all 400 replies have been sent before the next
    // request goes out. In the other case it stays alive and answers that request.
    if (c.bBeforeRequest) forger.reset();  // all sent
    EXPECT_EQ(TickInClient(arp), c.nExpected);
    EXPECT_EQ(ClientNeighbour(), c.pszAfter);
  }
}

TEST_F(GatewayArpLinuxTest, OnlyThePinAsItWasMadeIsRemoved) {
  const struct {
    const char* pszName;
    const char* pszChange;  // done to the entry after the pin, "" for nothing
    int nExpected;
    const char* pszAfter;
  } cases[] = {
      {"as pinned", "", 0, ""},
      {"replaced by another permanent one",
       "neigh replace 10.77.0.1 lladdr 02:00:00:00:00:98 dev qc0 nud permanent", -1,
       "10.77.0.1 lladdr 02:00:00:00:00:98 PERMANENT"},
      {"made ordinary", "neigh replace 10.77.0.1 lladdr 02:00:00:00:77:01 dev qc0 nud stale", -1,
       "10.77.0.1 lladdr 02:00:00:00:77:01 STALE"},
      {"deleted", "neigh del 10.77.0.1 dev qc0", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(MakeClientEntryStale());
    CLinuxGatewayArp arp(SHORT_WAIT);
    ASSERT_EQ(TickInClient(arp), 0);
    if (*c.pszChange != '\0') {
      ASSERT_TRUE(RunCommand(InClient(c.pszChange)));
    }
    int nResult = 1;
    // The call succeeds only if the kernel's entry is still permanent and still has the pinned
    // address. The case made ordinary keeps the right address but has lost its permanence, and so
    // it is left alone with -1.
    InNamespace(m_strClient,
                [&] { nResult = arp.UnpinArpEntry(m_nClientLink, GATEWAY, GATEWAY_MAC); });
    EXPECT_EQ(nResult, c.nExpected);
    EXPECT_EQ(ClientNeighbour(), c.pszAfter);
  }
}

// The client's neighbour entries changing, as the kernel tells its
// listeners: the number of changes announced until none comes for a while.
class CNeighbourChanges {
 public:
  // Takes over the descriptor and closes it in the destructor. -1 is accepted and is what IsOpen
  // reports.
  explicit CNeighbourChanges(int nFd) : m_nFd(nFd) {}
  ~CNeighbourChanges() {
    if (m_nFd >= 0) close(m_nFd);
  }
  bool IsOpen() const { return m_nFd >= 0; }
  // Reads the queue empty and returns once 300 ms pass without a message, so a second call would
  // count only newer changes. A count of zero thus takes the full 300 ms to establish.
  int Count() const {
    int nChanges = 0;
    pollfd readable = {m_nFd, POLLIN, 0};
    while (poll(&readable, 1, 300) > 0) {
      // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
      alignas(nlmsghdr) char buffer[8192];
      const ssize_t nRead = recv(m_nFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (nRead <= 0) break;
      int nLeft = static_cast<int>(nRead);
      // One datagram can hold several messages. NLMSG_NEXT steps to the next aligned header and
      // lowers nLeft, which NLMSG_OK checks before each access.
      for (auto* pMessage = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(pMessage, nLeft);
           pMessage = NLMSG_NEXT(pMessage, nLeft))
        if (pMessage->nlmsg_type == RTM_NEWNEIGH || pMessage->nlmsg_type == RTM_DELNEIGH)
          ++nChanges;
    }
    return nChanges;
  }

 private:
  int m_nFd;
};

TEST_F(GatewayArpLinuxTest, ATickWritesTheEntryOnlyWhenTheKernelsDiffersFromThePin) {
  const struct {
    const char* pszName;
    const char* pszBefore;
    bool bWritten;
  } cases[] = {
      {"made by traffic, another address", "lladdr 02:00:00:00:00:99 nud stale", true},
      {"permanent, another address", "lladdr 02:00:00:00:00:98 nud permanent", true},
      {"permanent, the gateway's address", "lladdr 02:00:00:00:77:01 nud permanent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Done before the listening socket exists, so the announcement of this change is not counted
    // as one of the tick's.
    ASSERT_TRUE(
        RunCommand(InClient(std::string("neigh replace 10.77.0.1 dev qc0 ") + c.pszBefore)));
    int nFd = -1;
    InNamespace(m_strClient, [&] {
      nFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
      sockaddr_nl groups = {};
      groups.nl_family = AF_NETLINK;
      groups.nl_groups = RTMGRP_NEIGH;
      if (nFd >= 0 && bind(nFd, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        close(nFd);
        nFd = -1;
      }
    });
    // Made before the assertion so that the descriptor is closed on every way out of the round.
    const CNeighbourChanges changes(nFd);
    ASSERT_TRUE(changes.IsOpen());
    CLinuxGatewayArp arp(SHORT_WAIT);
    EXPECT_EQ(TickInClient(arp), 0);
    EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
    if (c.bWritten)
      EXPECT_GT(changes.Count(), 0);
    else
      EXPECT_EQ(changes.Count(), 0);
  }
}

TEST_F(GatewayArpLinuxTest, TheKeptSocketsFollowTheRouteToAnotherCardAndAChangedCardAddress) {
  // A second card towards a second gateway: 10.78.0.2 on qc1, 10.78.0.1 on qg1.
  ASSERT_TRUE(
      RunCommand(InClient("link add qc1 address 02:00:00:00:78:02 type veth peer name qg1"
                          " address 02:00:00:00:78:01 netns " +
                          m_strGateway)));
  // A tick pins only where an entry already exists, so both gateways get a stale one in advance.
  // Their address ends in 99, which tells an untouched entry from a pinned one.
  for (const char* pszStep : {"addr add 10.78.0.2/24 dev qc1", "link set qc1 up",
                              "neigh add 10.77.0.1 lladdr 02:00:00:00:00:99 dev qc0 nud stale",
                              "neigh add 10.78.0.1 lladdr 02:00:00:00:00:99 dev qc1 nud stale"})
    ASSERT_TRUE(RunCommand(InClient(pszStep))) << pszStep;
  for (const char* pszStep : {"addr add 10.78.0.1/24 dev qg1", "link set qg1 up"})
    ASSERT_TRUE(RunCommand(InGateway(pszStep))) << pszStep;
  const auto SecondNeighbour = [&] {
    return CommandOutput(InClient("neigh show 10.78.0.1 dev qc1"));
  };
  // The request that reached qg1, as its sender's hardware address.
  const auto SecondCardAsked = [&](int nWatch) {
    const auto packets = ReadWatch(nWatch);
    std::vector<CHardwareAddress> senders;
    // Without the Ethernet header, byte 7 is the operation's low byte and bytes 8 to 13 are the
    // sender's hardware address. Only requests are collected, so the result is also a count of how
    // often the card asked.
    for (const auto& packet : packets)
      if (packet.size() >= 28 && packet[7] == 1)
        senders.push_back({packet[8], packet[9], packet[10], packet[11], packet[12], packet[13]});
    return senders;
  };

  const std::vector<CHardwareAddress> FIRST_ADDRESS = {{0x02, 0, 0, 0, 0x78, 0x02}};
  const std::vector<CHardwareAddress> NEW_ADDRESS = {{0x02, 0, 0, 0, 0x78, 0x03}};
  CLinuxGatewayArp arp(SHORT_WAIT);
  // Makes the object open its sockets for qc0 first, so that the next tick has to move them to qc1
  // instead of starting afresh.
  ASSERT_EQ(TickInClient(arp), 0);
  EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");

  ASSERT_TRUE(RunCommand(InClient("route replace default via 10.78.0.1 dev qc1")));
  int nWatch = WatchGatewayArp("qg1");
  ASSERT_GE(nWatch, 0);
  EXPECT_EQ(TickInClient(arp), 0);
  EXPECT_EQ(SecondNeighbour(), "10.78.0.1 lladdr 02:00:00:00:78:01 PERMANENT");
  EXPECT_EQ(SecondCardAsked(nWatch), FIRST_ADDRESS);

  // The card takes another address while it is up: the gateway answers that
  // address. A tick that asked from the old one hears nothing, and the one
  // after it asks afresh. (The kernel forgets the card's neighbours then;
  // traffic would make the gateway's entry again.)
  const std::string REMADE = "neigh replace 10.78.0.1 lladdr 02:00:00:00:00:99 dev qc1 nud stale";
  ASSERT_TRUE(RunCommand(InClient("link set qc1 address 02:00:00:00:78:03")));
  ASSERT_TRUE(RunCommand(InClient(REMADE)));
  int nResult = TickInClient(arp);
  if (nResult != 0) {
    EXPECT_EQ(nResult, -2);
    // A new watch, opened after the failed tick, so that only the second tick's request is
    // compared and not the one sent from the old address.
    nWatch = WatchGatewayArp("qg1");
    ASSERT_GE(nWatch, 0);
    EXPECT_EQ(TickInClient(arp), 0);
    EXPECT_EQ(SecondCardAsked(nWatch), NEW_ADDRESS);
  }
  EXPECT_EQ(SecondNeighbour(), "10.78.0.1 lladdr 02:00:00:00:78:01 PERMANENT");

  // After a release the card is read afresh from the first question on.
  InNamespace(m_strClient, [&] { arp.Release(); });
  // The address changes back after the release. Unlike above, the first tick must succeed and ask
  // from the new address, so nothing read about the card before the release may survive it.
  ASSERT_TRUE(RunCommand(InClient("link set qc1 address 02:00:00:00:78:02")));
  ASSERT_TRUE(RunCommand(InClient(REMADE)));
  nWatch = WatchGatewayArp("qg1");
  ASSERT_GE(nWatch, 0);
  EXPECT_EQ(TickInClient(arp), 0);
  EXPECT_EQ(SecondCardAsked(nWatch), FIRST_ADDRESS);
  EXPECT_EQ(SecondNeighbour(), "10.78.0.1 lladdr 02:00:00:00:78:01 PERMANENT");
}

// A pin that keeps the kernel's answers, fed as the helper feeds it: the
// events that wait are read before each tick.
class CKeptPin {
 public:
  explicit CKeptPin(const std::string& strNamespace) : m_strNamespace(strNamespace) {
    InNamespace(m_strNamespace, [&] {
      // A netlink socket belongs to the namespace in which it was created, so both are made inside
      // the client's. They can then be read from any thread, as ReadNeighbours does. Changes made
      // from here on queue until a tick reads them.
      m_pRouting = std::make_unique<CNetlinkEvents>(CNetlinkEvents::EEvents::Routing);
      m_pNeighbours = std::make_unique<CNetlinkEvents>(CNetlinkEvents::EEvents::Neighbours);
    });
  }
  bool IsOpen() const { return m_pRouting->IsOpen() && m_pNeighbours->IsOpen(); }
  int NeighboursFd() const { return m_pNeighbours->Fd(); }
  CNetworkChanges ReadNeighbours() { return m_pNeighbours->Read(); }
  // A tick after the neighbours' changes given and the routing's that wait.
  int Tick(const CNetworkChanges& neighbours) {
    // The order is the rule for kept answers: both kinds of changes are handed over before the
    // tick. A tick that ran first would still work with answers that the waiting events have
    // already made out of date.
    int nResult = 1;
    InNamespace(m_strNamespace, [&] {
      m_arp.OnNetworkChanges(neighbours);
      m_arp.OnNetworkChanges(m_pRouting->Read());
      nResult = PinGatewayArpTick(PROBE, m_arp);
    });
    return nResult;
  }
  // Reads the waiting neighbour events itself. The other overload takes them as an argument, so
  // that a test can look at them before they are handed on.
  int Tick() { return Tick(ReadNeighbours()); }

 private:
  const std::string m_strNamespace;
  std::unique_ptr<CNetlinkEvents> m_pRouting;
  std::unique_ptr<CNetlinkEvents> m_pNeighbours;
  // This mode is what sets the fixture apart from the other tests, which construct the object
  // without it and feed it no changes.
  CLinuxGatewayArp m_arp{SHORT_WAIT, CLinuxGatewayArp::EKernelAnswers::KeptUntilChanged};
};

TEST_F(GatewayArpLinuxTest, KeptAnswersFollowWhatOthersChangeBetweenTwoTicks) {
  const std::string PINNED = "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT";
  const std::string SECOND_PINNED = "10.77.0.5 lladdr 02:00:00:00:77:01 PERMANENT";
  const std::string SECOND_ENTRY =
      "neigh replace 10.77.0.5 lladdr 02:00:00:00:00:99 dev qc0 nud stale";
  const struct {
    const char* pszName;
    std::vector<std::string> before;  // then two ticks, the second with all kept
    std::vector<std::string> change;  // between that tick and the next
    int nExpected;
    std::string strFirst;   // the entry of 10.77.0.1 afterwards
    std::string strSecond;  // and of 10.77.0.5
  } cases[] = {
      {"nothing", {}, {}, 0, PINNED, ""},
      {"the entry replaced by another permanent one",
       {},
       {"neigh replace 10.77.0.1 lladdr 02:00:00:00:00:98 dev qc0 nud permanent"},
       0,
       PINNED,
       ""},
      {"the entry made ordinary",
       {},
       {"neigh replace 10.77.0.1 lladdr 02:00:00:00:77:01 dev qc0 nud stale"},
       0,
       PINNED,
       ""},
      // As without an entry to delete: nothing is created.
      {"the entry deleted", {}, {"neigh del 10.77.0.1 dev qc0"}, -1, "", ""},
      {"the route to another gateway",
       {SECOND_ENTRY},
       {"route replace default via 10.77.0.5"},
       0,
       PINNED,
       SECOND_PINNED},
      {"no route", {}, {"route del default"}, -1, PINNED, ""},
      {"a rule that sends the probe elsewhere",
       {SECOND_ENTRY, "route add default via 10.77.0.5 table 100"},
       {"rule add to 198.51.100.7 lookup 100"},
       0,
       PINNED,
       SECOND_PINNED},
      {"the route's next hop object replaced",
       {SECOND_ENTRY, "nexthop add id 7 via 10.77.0.1 dev qc0", "route replace default nhid 7"},
       {"nexthop replace id 7 via 10.77.0.5 dev qc0"},
       0,
       PINNED,
       SECOND_PINNED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Brings back the state that the rounds before may have changed. Several commands fail when
    // there is nothing to remove, so their results are ignored. The default route is replaced
    // first, because flushing the next hop objects would also remove a route that still uses one.
    for (const char* pszReset :
         {"route replace default via 10.77.0.1", "rule del to 198.51.100.7 lookup 100",
          "route flush table 100", "neigh del 10.77.0.5 dev qc0", "nexthop flush",
          "neigh replace 10.77.0.1 lladdr 02:00:00:00:00:99 dev qc0 nud stale"})
      RunCommand(InClient(pszReset) + " >/dev/null 2>&1");
    // A new pin for each case, so no kept answer carries over. It is opened before the preparing
    // steps, whose events the first tick then reads.
    CKeptPin pin(m_strClient);
    ASSERT_TRUE(pin.IsOpen());
    for (const std::string& strStep : c.before)
      ASSERT_TRUE(RunCommand(InClient(strStep))) << strStep;
    // The first tick asks the kernel and pins. The second finds nothing left to change, so what
    // the third does can be put down to the change between them.
    ASSERT_EQ(pin.Tick(), 0);
    ASSERT_EQ(pin.Tick(), 0);
    for (const std::string& strStep : c.change)
      ASSERT_TRUE(RunCommand(InClient(strStep))) << strStep;
    // The third tick reads the change's events itself. Where the result is -1, either the entry or
    // the route is gone, and the tick must not answer from what it kept.
    EXPECT_EQ(pin.Tick(), c.nExpected);
    EXPECT_EQ(ClientNeighbour(), c.strFirst);
    EXPECT_EQ(CommandOutput(InClient("neigh show 10.77.0.5 dev qc0")), c.strSecond);
  }
}

TEST_F(GatewayArpLinuxTest, KeptAnswersAreAskedAgainAfterLostEvents) {
  CKeptPin pin(m_strClient);
  ASSERT_TRUE(pin.IsOpen());
  ASSERT_TRUE(MakeClientEntryStale());
  ASSERT_EQ(pin.Tick(), 0);
  ASSERT_EQ(pin.Tick(), 0);
  // A queue too small for what follows: the entry's change is among what
  // the kernel drops.
  const int nSmall = 1;
  // The kernel raises so small a request to its own minimum, which holds only a few messages. It
  // is set after two good ticks, so the answers are already kept when events start to be lost.
  ASSERT_EQ(setsockopt(pin.NeighboursFd(), SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall), 0);
  std::string strFlood = "ip -n " + m_strClient + " -batch - <<'EOF'\n";
  for (int i = 100; i < 140; ++i)
    strFlood += "neigh add 10.77.0." + std::to_string(i) + " lladdr 02:00:00:00:00:99 dev qc0\n";
  // Comes last, when the queue is already full, so that the one change that matters is among those
  // dropped.
  strFlood += "neigh replace 10.77.0.1 lladdr 02:00:00:00:00:98 dev qc0 nud permanent\nEOF";
  ASSERT_TRUE(RunCommand(strFlood));
  const CNetworkChanges changes = pin.ReadNeighbours();
  ASSERT_TRUE(changes.bOverflow);
  // Checks the premise: had the gateway's change been delivered after all, the next tick could
  // succeed by that event alone and the overflow would not be tested.
  for (const auto& neighbour : changes.neighbours) ASSERT_NE(neighbour.dwAddress, GATEWAY);
  // The overflow flag is the only hint that the entry may have changed. The address must go from
  // the one ending in 98 back to the gateway's, which shows that the kept entry was not relied on.
  EXPECT_EQ(pin.Tick(changes), 0);
  EXPECT_EQ(ClientNeighbour(), "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");
}

}  // namespace
