#include "guards/packet_classifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "guards/share_state.h"
#include "test_lan.h"

namespace {

using PacketClassifierTest = ::testing::Test;

const std::string NAME = "www.homeshare.test";

struct CCraft {
  uint8_t nProtocol = 6;
  uint32_t dwSource = NEIGHBOUR;
  uint32_t dwDestination = SELF;
  uint16_t wSourcePort = 40000;
  uint16_t wDestinationPort = 1080;
  std::string strPayload;
  size_t nIpOptions = 0;   // extra 32-bit words of IPv4 header
  size_t nTcpOptions = 0;  // extra 32-bit words of TCP header
  uint16_t wFragment = 0;  // the IPv4 header's flags and fragment offset
  // Unset: the way an honest network sends it, leaving when it is from SELF.
  std::optional<EPacketDirection> way = std::nullopt;
};

EPacketDirection Way(const CCraft& craft) {
  if (craft.way) return *craft.way;
  return craft.dwSource == SELF ? EPacketDirection::Leaving : EPacketDirection::Arriving;
}

// A neighbour's frame that carries this machine's address as its source:
// the kernel saw it arrive.
CCraft Forged(CCraft craft) {
  craft.way = EPacketDirection::Arriving;
  return craft;
}

void PutPort(std::vector<unsigned char>& bytes, size_t nPos, uint16_t wPort) {
  bytes[nPos] = static_cast<unsigned char>(wPort >> 8);
  bytes[nPos + 1] = static_cast<unsigned char>(wPort);
}

// An IPv4 packet as it stands on the wire.
std::vector<unsigned char> Packet(const CCraft& craft) {
  const size_t nIpHeader = 20 + 4 * craft.nIpOptions;
  const size_t nTransportHeader = craft.nProtocol == 6 ? 20 + 4 * craft.nTcpOptions : 8;
  std::vector<unsigned char> bytes(nIpHeader + nTransportHeader);
  bytes[0] = static_cast<unsigned char>(0x40 | (nIpHeader / 4));
  PutPort(bytes, 6, craft.wFragment);
  bytes[9] = craft.nProtocol;
  for (int i = 0; i < 4; ++i) {
    bytes[12 + i] = static_cast<unsigned char>(craft.dwSource >> (8 * i));
    bytes[16 + i] = static_cast<unsigned char>(craft.dwDestination >> (8 * i));
  }
  PutPort(bytes, nIpHeader, craft.wSourcePort);
  PutPort(bytes, nIpHeader + 2, craft.wDestinationPort);
  if (craft.nProtocol == 6)
    bytes[nIpHeader + 12] = static_cast<unsigned char>((nTransportHeader / 4) << 4);
  bytes.insert(bytes.end(), craft.strPayload.begin(), craft.strPayload.end());
  return bytes;
}

// A DNS query's payload: a 12-byte header, then the name in label form.
std::string DnsQuery(const std::string& strName) {
  std::string strQuery(12, '\0');
  size_t nStart = 0;
  while (nStart <= strName.size()) {
    const size_t nDot = std::min(strName.find('.', nStart), strName.size());
    strQuery += static_cast<char>(nDot - nStart);
    strQuery += strName.substr(nStart, nDot - nStart);
    nStart = nDot + 1;
  }
  return strQuery + '\0' + std::string("\x00\x01\x00\x01", 4);
}

class CClassifierFixture {
 public:
  CClassifierFixture() {
    for (auto& slot : m_localAddrs) slot = 0;
    m_localAddrs[0] = SELF;
  }
  int32_t Run(const std::vector<CCraft>& crafts) {
    for (const CCraft& craft : crafts) Run(Packet(craft), Way(craft));
    return m_nShareState;
  }
  int32_t Run(const std::vector<unsigned char>& packet, EPacketDirection direction) {
    ApplyShareFinding(m_nShareState, ClassifyPacket(m_classifier, packet.data(),
                                                    static_cast<int>(packet.size()), direction));
    return m_nShareState;
  }

  CLocalAddressList m_localAddrs;
  CFlowTable m_table{};
  std::atomic<int32_t> m_nShareState{SHARE_NONE};
  CClassifier m_classifier{m_localAddrs, m_table, DnsNamePattern(NAME), Address(127, 0, 0, 1)};
};

CCraft Reply(CCraft request, std::string strPayload) {
  std::swap(request.dwSource, request.dwDestination);
  std::swap(request.wSourcePort, request.wDestinationPort);
  request.strPayload = std::move(strPayload);
  return request;
}

TEST(PacketClassifierTest, DnsNamePatternIsTheNameAfterItsFirstLengthByte) {
  EXPECT_EQ(DnsNamePattern(NAME), "www\x09homeshare\x04test");
  EXPECT_EQ(DnsNamePattern(NAME).size(), 18u);
  EXPECT_EQ(DnsNamePattern("a"), "a");
}

TEST(PacketClassifierTest, ConversationsAndTheirVerdicts) {
  const CCraft socks5{6, NEIGHBOUR, SELF, 40000, 1080, std::string("\x05\x01\x00", 3)};
  const CCraft socks5Password{6, NEIGHBOUR, SELF, 40001, 1080, std::string("\x05\x01\x02", 3)};
  const CCraft socks4{6, NEIGHBOUR, SELF, 40002, 1080, std::string("\x04\x01\x00\x50", 4)};
  const CCraft proxy{6, NEIGHBOUR, SELF, 40003, 8888, "GET http://example/ HTTP/1.1\r\n"};
  const CCraft dns{17, NEIGHBOUR, SELF, 5353, 53, DnsQuery("example.org")};
  CCraft withOptions = proxy;
  withOptions.nTcpOptions = 3;
  withOptions.nIpOptions = 1;
  CCraft stranger = Reply(socks5, std::string("\x05\x00", 2));
  stranger.dwDestination = OTHER_HOST;
  CCraft otherHostsAnswer = Reply(dns, DnsQuery("example.org"));
  otherHostsAnswer.dwSource = OTHER_HOST;
  CCraft far = socks5;
  far.dwSource = Address(10, 1, 3, 4);
  // Later fragments whose bytes look like a greeting and a DNS query; a
  // first fragment with more to come is read as any packet.
  CCraft laterFragment = socks5;
  laterFragment.wFragment = 0x0003;
  CCraft laterDnsFragment = dns;
  laterDnsFragment.wFragment = 0x2001;
  CCraft firstFragment = socks5;
  firstFragment.wFragment = 0x2000;
  // The kernel's word on the way, not the addresses: a greeting that this
  // machine sends is nobody's request.
  CCraft sentGreeting = socks5;
  sentGreeting.way = EPacketDirection::Leaving;

  const struct {
    const char* pszName;
    std::vector<CCraft> packets;
    int32_t nVerdict;
  } cases[] = {
      {"SOCKS 5 answered", {socks5, Reply(socks5, std::string("\x05\x00", 2))}, SHARE_SOCKS_PROXY},
      {"SOCKS 5 with a password",
       {socks5Password, Reply(socks5Password, "\x05\x02")},
       SHARE_SOCKS_PROXY},
      {"SOCKS 4 granted", {socks4, Reply(socks4, std::string("\x00\x5A", 2))}, SHARE_SOCKS_PROXY},
      {"an answer to a stranger", {socks5, stranger}, SHARE_NONE},
      {"an answer without a request", {Reply(socks5, std::string("\x05\x00", 2))}, SHARE_NONE},
      {"HTTP proxy", {proxy, Reply(proxy, "HTTP/1.1 200 OK\r\n")}, SHARE_HTTP_PROXY},
      // The payload is read at the fixed offset 40 whatever the headers say.
      {"headers with options", {withOptions, Reply(withOptions, "HTTP/1.1 200 OK")}, SHARE_NONE},
      {"DNS relay", {dns, Reply(dns, DnsQuery("example.org"))}, SHARE_DNS_RELAY},
      {"another host's DNS answer", {dns, otherHostsAnswer}, SHARE_NONE},
      {"another /24", {far, Reply(far, std::string("\x05\x00", 2))}, SHARE_NONE},
      {"ICMP", {{1, NEIGHBOUR, SELF, 0, 0, std::string("\x05\x01\x00", 3)}}, SHARE_NONE},
      // A neighbour that writes this machine's address as the source of
      // the answer it sends itself finds nothing.
      {"a forged SOCKS answer",
       {socks5, Forged(Reply(socks5, std::string("\x05\x00", 2)))},
       SHARE_NONE},
      {"a forged HTTP answer", {proxy, Forged(Reply(proxy, "HTTP/1.1 200 OK\r\n"))}, SHARE_NONE},
      {"a forged DNS answer", {dns, Forged(Reply(dns, DnsQuery("example.org")))}, SHARE_NONE},
      {"a request that this machine sent",
       {sentGreeting, Reply(socks5, std::string("\x05\x00", 2))},
       SHARE_NONE},
      {"a later fragment", {laterFragment, Reply(socks5, std::string("\x05\x00", 2))}, SHARE_NONE},
      {"a later DNS fragment", {laterDnsFragment, Reply(dns, DnsQuery("x"))}, SHARE_NONE},
      {"a first fragment",
       {firstFragment, Reply(socks5, std::string("\x05\x00", 2))},
       SHARE_SOCKS_PROXY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CClassifierFixture f;
    EXPECT_EQ(f.Run(c.packets), c.nVerdict);
  }
}

TEST(PacketClassifierTest, QueriesForTheSharingToolsName) {
  const CCraft query{17, NEIGHBOUR, SELF, 5353, 53, DnsQuery(NAME)};
  const CCraft longer{17, NEIGHBOUR, SELF, 5353, 53, DnsQuery(NAME + ".more")};
  std::string strOtherLength = DnsQuery(NAME);
  strOtherLength[12] = 9;  // only the first length byte differs
  const CCraft otherLength{17, NEIGHBOUR, SELF, 5353, 53, strOtherLength};

  CClassifierFixture f;
  EXPECT_EQ(f.Run({query}), SHARE_SUSPECT);
  EXPECT_EQ(f.Run({longer}), SHARE_HOMESHARE);
  CClassifierFixture g;
  EXPECT_EQ(g.Run({otherLength}), SHARE_SUSPECT);
  // A verdict of 2 and above stays.
  g.m_nShareState = SHARE_HTTP_PROXY;
  EXPECT_EQ(g.Run({query, query}), SHARE_HTTP_PROXY);
  // The query is no neighbour to remember.
  EXPECT_EQ(g.m_table.nCount, 0u);
}

TEST(PacketClassifierTest, OnlyQueriesSentToThisMachineCount) {
  const CCraft query{17, NEIGHBOUR, SELF, 5353, 53, DnsQuery(NAME)};
  const auto to = [&](uint32_t dwDestination) {
    CCraft craft = query;
    craft.dwDestination = dwDestination;
    return craft;
  };
  CCraft laterFragment = query;
  laterFragment.wFragment = 0x0100;
  CCraft sent = query;
  sent.way = EPacketDirection::Leaving;
  CCraft fromSelf = to(OTHER_HOST);
  fromSelf.dwSource = SELF;
  // A free slot of the address list holds 0, and 0 is nobody's address.
  CCraft toNobody = to(0);
  toNobody.dwSource = Address(0, 0, 0, 9);

  const struct {
    const char* pszName;
    CCraft craft;
  } cases[] = {
      {"to another host", to(OTHER_HOST)},
      {"to the broadcast address", to(Address(10, 1, 2, 255))},
      {"this machine's own", fromSelf},
      {"to address 0", toNobody},
      {"in a later fragment", laterFragment},
      {"sent by this machine", sent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CClassifierFixture f;
    EXPECT_EQ(f.Run({c.craft, c.craft}), SHARE_NONE);
    EXPECT_EQ(f.m_table.nCount, 0u);
  }
}

TEST(PacketClassifierTest, ShortLoopbackAndTruncatedPackets) {
  CClassifierFixture f;
  const auto ARRIVING = EPacketDirection::Arriving;
  auto request = Packet({6, NEIGHBOUR, SELF, 40000, 1080, std::string("\x05\x01\x00", 3)});
  // 20 bytes: ignored; a failed receive: ignored.
  ClassifyPacket(f.m_classifier, request.data(), 20, ARRIVING);
  ClassifyPacket(f.m_classifier, request.data(), -1, ARRIVING);
  EXPECT_EQ(f.m_table.nCount, 0u);
  // 21 bytes: judged, the rest reads as 0, so no pattern matches.
  ClassifyPacket(f.m_classifier, request.data(), 21, ARRIVING);
  EXPECT_EQ(f.m_table.nCount, 0u);

  // An IPv4 header length past the captured bytes reads nothing beyond them.
  std::vector<unsigned char> headerOnly(request.begin(), request.begin() + 24);
  headerOnly[0] = 0x4F;
  EXPECT_EQ(f.Run(headerOnly, ARRIVING), SHARE_NONE);

  // Of a longer packet only the bytes at hand are read, the rest as 0: 05 01
  // with its third byte not at hand is the greeting 05 01 00, whatever
  // follows in memory.
  CClassifierFixture g;
  auto greeting = Packet({6, NEIGHBOUR, SELF, 40000, 1080, std::string("\x05\x01\x01", 3)});
  ClassifyPartialPacket(g.m_classifier, greeting.data(), 43, 1500, ARRIVING);
  EXPECT_EQ(g.m_table.nCount, 0u);
  ClassifyPartialPacket(g.m_classifier, greeting.data(), 42, 1500, ARRIVING);
  EXPECT_GE(FlowTableFind(g.m_table, NEIGHBOUR, InPacketOrder(40000)), 0);

  const uint32_t LOOPBACK = Address(127, 0, 0, 1);
  f.m_localAddrs[1] = LOOPBACK;
  CCraft loopbackGreeting{6, LOOPBACK, LOOPBACK, 1, 1080, std::string("\x05\x01\x00", 3)};
  loopbackGreeting.way = EPacketDirection::Arriving;
  CCraft loopbackAnswer{6, LOOPBACK, LOOPBACK, 1080, 1, std::string("\x05\x00", 2)};
  loopbackAnswer.way = EPacketDirection::Leaving;
  EXPECT_EQ(f.Run({loopbackGreeting, loopbackAnswer}), SHARE_NONE);
}

}  // namespace
