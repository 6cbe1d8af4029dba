// The capture's filter, run by libpcap's interpreter of classic BPF (the
// kernel's semantics: a load past the end drops the packet), against the
// rules: what the filter lets through must be judged exactly as if every
// packet had reached the rules.
#include "guards/share_filter.h"

#include <gtest/gtest.h>
#include <pcap/bpf.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_lan.h"

namespace {

using ShareFilterTest = ::testing::Test;

static_assert(sizeof(bpf_insn) == sizeof(CFilterInstruction));

const uint32_t FAR = Address(10, 1, 3, 4);
const uint32_t LOOPBACK = Address(127, 0, 0, 1);
const uint32_t LOOPBACK_PEER = Address(127, 0, 0, 9);
const std::string TOOL_NAME = "www.homeshare.test";

using CBytes = std::vector<unsigned char>;

// How many bytes the filter for the tool's name strToolName keeps of the
// packet, 0 when it drops it.
unsigned FilterKeeps(const CBytes& packet, const std::string& strToolName = TOOL_NAME) {
  const auto filter = ShareCaptureFilter(DnsNamePattern(strToolName));
  const auto nLength = static_cast<unsigned>(packet.size());
  return bpf_filter(reinterpret_cast<const bpf_insn*>(filter.data()), packet.data(), nLength,
                    nLength);
}

// An IPv4 packet: version 4, header length nIhl words, the given protocol,
// addresses and ports (at 4 * nIhl), and the bytes of strAt40 from byte 40
// on, zeros in between; nLength bytes in all.
struct CCraft {
  uint8_t nProtocol = 17;
  uint32_t dwSource = NEIGHBOUR;
  uint32_t dwDestination = SELF;
  uint16_t wSourcePort = 40000;
  uint16_t wDestinationPort = 53;
  std::string strAt40;
  size_t nLength = 0;  // 0: to the end of strAt40
  uint8_t nIhl = 5;
  uint16_t wFragment = 0;  // flags and fragment offset
};

void Put(CBytes& bytes, size_t nPos, uint32_t dwValue, size_t nSize, bool bBigEndian) {
  for (size_t i = 0; i < nSize && nPos + i < bytes.size(); ++i)
    bytes[nPos + i] = static_cast<unsigned char>(bBigEndian ? dwValue >> (8 * (nSize - 1 - i))
                                                            : dwValue >> (8 * i));
}

CBytes Packet(const CCraft& craft) {
  const size_t nFull = std::max<size_t>(64, 40 + craft.strAt40.size());
  CBytes bytes(std::max(nFull, craft.nLength));
  bytes[0] = static_cast<unsigned char>(0x40 | (craft.nIhl & 0x0F));
  Put(bytes, 6, craft.wFragment, 2, true);
  bytes[9] = craft.nProtocol;
  Put(bytes, 12, craft.dwSource, 4, false);
  Put(bytes, 16, craft.dwDestination, 4, false);
  std::copy(craft.strAt40.begin(), craft.strAt40.end(), bytes.begin() + 40);
  const size_t nTransport = 4u * (craft.nIhl & 0x0F);
  Put(bytes, nTransport, craft.wSourcePort, 2, true);
  Put(bytes, nTransport + 2, craft.wDestinationPort, 2, true);
  bytes.resize(craft.nLength ? craft.nLength : 40 + craft.strAt40.size());
  return bytes;
}

// What the rules see at offset 40 of a DNS query: the first length byte,
// then the name.
std::string DnsName(const std::string& strName) {
  return std::string(1, '\x03') + DnsNamePattern(strName) + std::string(1, '\0');
}

// The rules with their own flow table, and the findings in order.
class CJudge {
 public:
  explicit CJudge(const std::string& strToolName = TOOL_NAME)
      : m_classifier{m_localAddrs, m_table, DnsNamePattern(strToolName), LOOPBACK} {
    for (auto& slot : m_localAddrs) slot = 0;
    m_localAddrs[0] = SELF;
    m_localAddrs[1] = LOOPBACK;
  }
  void Note(EShareFinding finding) {
    if (finding != EShareFinding::None) m_findings.push_back(finding);
  }

  CLocalAddressList m_localAddrs;
  CFlowTable m_table{};
  CClassifier m_classifier;
  std::vector<EShareFinding> m_findings;
};

// The way an honest network sends a packet: leaving when it is from SELF.
EPacketDirection HonestWay(const CBytes& packet) {
  uint32_t dwSource = 0;
  if (packet.size() >= 16) std::memcpy(&dwSource, &packet[12], 4);
  return dwSource == SELF ? EPacketDirection::Leaving : EPacketDirection::Arriving;
}

// Every packet to the rules as a receive into the 4096-byte buffer gives
// it; beside it, only what the filter keeps, through the capture's path,
// with the bytes past the kept ones spoiled so that reading them shows.
class CSideBySide {
 public:
  explicit CSideBySide(const std::string& strToolName = TOOL_NAME)
      : m_all(strToolName), m_filtered(strToolName), m_strToolName(strToolName) {}

  void Feed(const CBytes& packet, EPacketDirection direction) {
    const int nLength = static_cast<int>(packet.size());
    m_all.Note(ClassifyPacket(m_all.m_classifier, packet.data(),
                              std::min(nLength, SHARE_RECEIVE_BUFFER), direction));
    const unsigned nKeep = FilterKeeps(packet, m_strToolName);
    if (nKeep == 0) return;
    ++m_nPassed;
    // Never less than the addresses, never more than the rules can read.
    EXPECT_GE(nKeep, 20u);
    EXPECT_LE(nKeep, static_cast<unsigned>(SHARE_CAPTURE_SNAP));
    const int nCaptured = std::min(nLength, static_cast<int>(nKeep));
    m_captured.assign(packet.begin(), packet.begin() + nCaptured);
    m_captured.resize(packet.size(), 0xA5);
    m_filtered.Note(ClassifyCaptured(m_filtered.m_classifier, m_captured.data(), nCaptured, nLength,
                                     direction));
  }
  void ExpectSameJudgement() const {
    EXPECT_EQ(m_all.m_findings, m_filtered.m_findings);
    EXPECT_EQ(m_all.m_table.nCount, m_filtered.m_table.nCount);
    for (size_t i = 0; i < FLOW_TABLE_SLOTS; ++i) {
      EXPECT_EQ(m_all.m_table.slots[i].dwAddress, m_filtered.m_table.slots[i].dwAddress) << i;
      EXPECT_EQ(m_all.m_table.slots[i].wPort, m_filtered.m_table.slots[i].wPort) << i;
    }
  }

  CJudge m_all;
  CJudge m_filtered;
  size_t m_nPassed = 0;

 private:
  std::string m_strToolName;
  CBytes m_captured;
};

std::vector<CBytes> CraftedCorpus() {
  const std::string PATTERNS[] = {
      {"\x05\x01\x00", 3}, {"\x04\x01\x00\x50", 4},
      {"\x05\x01\x02", 3}, "GET http://x/ HTTP/1.1",
      {"\x05\x00", 2},     {"\x00\x5A", 2},
      {"\x05\x02", 2},     "HTTP/1.1 200 OK",
      "GET /index.html",   "HTTQ",
      {"\x05\x01\x01", 3}, {"\x04\x01\x02", 3},
  };
  std::vector<CBytes> corpus;
  const auto add = [&](const CCraft& craft) { corpus.push_back(Packet(craft)); };
  for (const std::string& strPattern : PATTERNS) {
    const CCraft request{6, NEIGHBOUR, SELF, 40000, 1080, strPattern};
    const CCraft answer{6, SELF, NEIGHBOUR, 1080, 40000, strPattern};
    for (const CCraft& craft : {request, answer}) {
      // Cut at every length, the pattern's end included, and grown.
      for (size_t nLength = 1; nLength <= 100; ++nLength) {
        CCraft cut = craft;
        cut.nLength = nLength;
        add(cut);
      }
      CCraft withOptions = craft;
      withOptions.nIhl = 6;
      add(withOptions);
      CCraft huge = craft;
      huge.nLength = 65000;  // a segment merged by the card
      add(huge);
    }
  }
  // DNS: a neighbour's query, the answer, queries for the tool's name to
  // this machine and to another host, ports cut off by the end, odd header
  // lengths.
  const CCraft query{17, NEIGHBOUR, SELF, 5353, 53, DnsName("example.org")};
  const CCraft answer{17, SELF, NEIGHBOUR, 53, 5353, DnsName("example.org")};
  const CCraft tool{17, NEIGHBOUR, SELF, 5353, 53, DnsName(TOOL_NAME)};
  const CCraft toolElsewhere{17, NEIGHBOUR, OTHER_HOST, 5353, 53, DnsName(TOOL_NAME)};
  for (const CCraft& base : {query, answer, tool, toolElsewhere}) {
    for (size_t nLength = 1; nLength <= 100; ++nLength) {
      for (uint8_t nIhl : {0, 3, 5, 6, 15}) {
        CCraft craft = base;
        craft.nLength = nLength;
        craft.nIhl = nIhl;
        add(craft);
      }
    }
  }
  // Neither end may be the loopback address, both must share a /24, and
  // only TCP and UDP count.
  for (const uint32_t dwHost : {LOOPBACK, FAR}) {
    add({17, dwHost, SELF, 5353, 53, DnsName(TOOL_NAME)});
    add({6, SELF, dwHost, 1080, 40000, {"\x05\x00", 2}});
  }
  add({1, NEIGHBOUR, SELF, 0, 0, {"\x05\x01\x00", 3}});
  // Fragments: the first is read as any packet, a later one by its IPv4
  // header alone.
  for (const uint16_t wFragment : {0x2000, 0x2010, 0x0001, 0x4000}) {
    add({6, NEIGHBOUR, SELF, 40000, 1080, {"\x05\x01\x00", 3}, 0, 5, wFragment});
    add({17, NEIGHBOUR, SELF, 5353, 53, DnsName(TOOL_NAME), 0, 5, wFragment});
  }
  return corpus;
}

TEST(ShareFilterTest, QueriesForNamesNearTheToolsAreJudgedAsWithoutTheFilter) {
  // The filter looks at the first four bytes of the name: tool names shorter
  // than that, as long, longer and the longest; queries for the tool's name,
  // for names that differ from it in one of its first bytes or go on after
  // it, cut at every length and behind headers of several lengths.
  const std::string TOOLS[] = {TOOL_NAME, "",     "a",     "ab",
                               "abc",     "a.bc", "ab.cd", std::string(23, 'x')};
  for (const std::string& strTool : TOOLS) {
    SCOPED_TRACE(strTool);
    const std::string strPattern = DnsNamePattern(strTool);
    std::vector<std::string> names = {strPattern, strPattern + "\x04more",
                                      "\x07"
                                      "example\x03org"};
    for (size_t i = 0; i < 6 && i < strPattern.size(); ++i) {
      std::string strNear = strPattern;
      strNear[i] = static_cast<char>(strNear[i] ^ 0x20);
      names.push_back(strNear);
    }
    CSideBySide run(strTool);
    for (int nRound = 0; nRound < 2; ++nRound) {
      for (const std::string& strName : names) {
        for (size_t nLength = 21; nLength <= 80; ++nLength) {
          for (uint8_t nIhl : {5, 3, 15}) {
            CCraft craft{17,   NEIGHBOUR,
                         SELF, static_cast<uint16_t>(5000 + nLength),
                         53,   std::string(1, '\x03') + strName + std::string(1, '\0')};
            craft.nLength = nLength;
            craft.nIhl = nIhl;
            run.Feed(Packet(craft), EPacketDirection::Arriving);
          }
        }
      }
    }
    run.ExpectSameJudgement();
    EXPECT_NE(std::count(run.m_all.m_findings.begin(), run.m_all.m_findings.end(),
                         EShareFinding::ToolNameQuery),
              0);
  }
}

TEST(ShareFilterTest, IsAValidProgram) {
  const auto filter = ShareCaptureFilter(DnsNamePattern(TOOL_NAME));
  EXPECT_NE(bpf_validate(reinterpret_cast<const bpf_insn*>(filter.data()),
                         static_cast<int>(filter.size())),
            0);
}

TEST(ShareFilterTest, CraftedPacketsAreJudgedAsWithoutTheFilter) {
  CSideBySide run;
  // The conversations of each kind, twice over to reach the answers after
  // every request was seen.
  const auto corpus = CraftedCorpus();
  for (int nRound = 0; nRound < 2; ++nRound)
    for (const CBytes& packet : corpus) run.Feed(packet, HonestWay(packet));
  run.ExpectSameJudgement();
  // Each kind of finding came up, so the comparison means something.
  for (EShareFinding finding : {EShareFinding::ToolNameQuery, EShareFinding::DnsRelay,
                                EShareFinding::HttpProxy, EShareFinding::SocksProxy})
    EXPECT_NE(std::count(run.m_all.m_findings.begin(), run.m_all.m_findings.end(), finding), 0);
}

// Random packets, biased towards what the rules look at: headers of the
// hosts and ports in play, the patterns and near misses at their offsets,
// and lengths around the places where a pattern or a port ends.
class CRandomPackets {
 public:
  explicit CRandomPackets(uint32_t nSeed) : m_random(nSeed) {}

  CBytes Next() {
    CBytes bytes(Length());
    CBytes head(100);
    for (auto& c : head) c = Byte();
    head[0] = Chance(70) ? 0x45 : Chance(50) ? static_cast<unsigned char>(0x40 | Pick(16)) : Byte();
    // Mostly unfragmented or a first fragment.
    if (Chance(85)) {
      head[6] = Chance(80) ? 0 : 0x20;
      head[7] = 0;
    }
    head[9] = Chance(45) ? 6 : Chance(80) ? 17 : Byte();
    const uint32_t HOSTS[] = {SELF, NEIGHBOUR, NEIGHBOUR, OTHER_HOST, LOOPBACK, LOOPBACK_PEER, FAR};
    Put(head, 12, HOSTS[Pick(7)], 4, false);
    Put(head, 16, HOSTS[Pick(7)], 4, false);
    const size_t nTransport = 4u * (head[0] & 0x0F);
    const uint16_t PORTS[] = {53, 53, 1080, 40000, 40001, static_cast<uint16_t>(Pick(65536))};
    Put(head, nTransport, PORTS[Pick(6)], 2, true);
    Put(head, nTransport + 2, PORTS[Pick(6)], 2, true);
    if (Chance(80)) {
      const std::string strAt = Chance(20) ? DnsName(TOOL_NAME) : Pattern();
      std::copy(strAt.begin(), strAt.end(), head.begin() + 40);
    }
    std::copy(head.begin(), head.begin() + std::min(head.size(), bytes.size()), bytes.begin());
    return bytes;
  }

 private:
  bool Chance(int nPercent) { return Pick(100) < static_cast<uint32_t>(nPercent); }
  uint32_t Pick(uint32_t nBound) {
    return std::uniform_int_distribution<uint32_t>(0, nBound - 1)(m_random);
  }
  unsigned char Byte() { return static_cast<unsigned char>(Pick(256)); }

  size_t Length() {
    if (Chance(50)) return Pick(71);
    if (Chance(40)) return 40 + Pick(13);  // where the patterns end
    if (Chance(90)) return 71 + Pick(130);
    return 4000 + Pick(200);  // around the receive buffer's size
  }

  // A pattern, or one with a byte changed.
  std::string Pattern() {
    static const std::string PATTERNS[] = {
        {"\x05\x01\x00", 3}, {"\x04\x01\x00", 3}, {"\x05\x01\x02", 3}, "GET http://",
        {"\x05\x00", 2},     {"\x00\x5A", 2},     {"\x05\x02", 2},     "HTTP",
    };
    std::string strPattern = PATTERNS[Pick(8)];
    if (Chance(30))
      strPattern[Pick(static_cast<uint32_t>(strPattern.size()))] = static_cast<char>(Byte());
    return strPattern;
  }

  std::mt19937 m_random;
};

TEST(ShareFilterTest, RandomPacketsAreJudgedAsWithoutTheFilter) {
  CSideBySide run;
  CRandomPackets packets(20240611);
  constexpr size_t PACKETS = 300000;
  std::mt19937 ways(7);
  for (size_t i = 0; i < PACKETS; ++i) {
    const CBytes packet = packets.Next();
    // Now and then the kernel's word and the source address disagree.
    const bool bHonest = ways() % 5 != 0;
    const EPacketDirection direction = HonestWay(packet);
    run.Feed(packet, bHonest                                  ? direction
                     : direction == EPacketDirection::Leaving ? EPacketDirection::Arriving
                                                              : EPacketDirection::Leaving);
  }
  run.ExpectSameJudgement();
  for (EShareFinding finding : {EShareFinding::ToolNameQuery, EShareFinding::DnsRelay,
                                EShareFinding::HttpProxy, EShareFinding::SocksProxy})
    EXPECT_GT(std::count(run.m_all.m_findings.begin(), run.m_all.m_findings.end(), finding), 10);
  // The filter keeps a part of them only.
  EXPECT_LT(run.m_nPassed, PACKETS * 3 / 4);
}

TEST(ShareFilterTest, PassesWhatTheRulesActOnAndDropsBulk) {
  const std::string TLS("\x17\x03\x03\x05\xdc", 5);
  const struct {
    const char* pszName;
    CCraft craft;
    unsigned nKept;  // 0: dropped
  } cases[] = {
      {"a DNS query", {17, NEIGHBOUR, SELF, 5353, 53, DnsName("example.org")}, 24},
      {"a DNS answer", {17, SELF, NEIGHBOUR, 53, 5353, DnsName("example.org")}, 24},
      {"an answer behind IP options",
       {17, SELF, NEIGHBOUR, 53, 5353, DnsName("example.org"), 0, 15},
       64},
      {"a query for a name that starts as the tool's",
       {17, NEIGHBOUR, SELF, 5353, 53, DnsName("www.homeshare.tesx")},
       64},
      {"a query too short to tell", {17, NEIGHBOUR, SELF, 5353, 53, "\x03xyz", 44}, 64},
      {"UDP to another port", {17, NEIGHBOUR, SELF, 5353, 9999, std::string(1400, 'u')}, 0},
      {"a bare ACK", {6, NEIGHBOUR, SELF, 40000, 445, ""}, 0},
      {"TCP with other bytes", {6, NEIGHBOUR, SELF, 40000, 443, TLS + std::string(1400, 't')}, 0},
      {"a plain GET", {6, NEIGHBOUR, SELF, 40000, 80, "GET /index.html HTTP/1.1\r\n"}, 0},
      {"a proxy request", {6, NEIGHBOUR, SELF, 40000, 3128, "GET http://example/ HTTP/1.1"}, 64},
      {"a SOCKS greeting", {6, NEIGHBOUR, SELF, 40000, 1080, {"\x05\x01\x00", 3}}, 64},
      {"an HTTP answer", {6, SELF, NEIGHBOUR, 80, 40000, "HTTP/1.1 200 OK\r\n"}, 64},
      {"DNS to another /24", {17, FAR, SELF, 5353, 53, DnsName(TOOL_NAME)}, 0},
      // The loopback address only shares its /24 with others of 127/8.
      {"DNS from loopback", {17, LOOPBACK, LOOPBACK_PEER, 5353, 53, DnsName(TOOL_NAME)}, 0},
      {"DNS to loopback", {17, LOOPBACK_PEER, LOOPBACK, 5353, 53, DnsName(TOOL_NAME)}, 0},
      {"DNS in 127/8", {17, LOOPBACK_PEER, LOOPBACK_PEER, 5353, 53, DnsName(TOOL_NAME)}, 64},
      {"ICMP", {1, NEIGHBOUR, SELF, 0, 0, std::string(56, 'i')}, 0},
      {"20 bytes", {17, NEIGHBOUR, SELF, 5353, 53, "", 20}, 0},
      {"a first fragment", {17, NEIGHBOUR, SELF, 5353, 53, DnsName(TOOL_NAME), 0, 5, 0x2000}, 64},
      {"a later fragment", {17, NEIGHBOUR, SELF, 5353, 53, DnsName(TOOL_NAME), 0, 5, 0x2001}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const CBytes packet = Packet(c.craft);
    EXPECT_EQ(FilterKeeps(packet), c.nKept);
  }
}

TEST(ShareFilterTest, BytesThatWereNotCapturedReadAsZero) {
  // The greeting 05 01 00 was cut after its first byte: the bytes after it
  // in memory are not the packet's and must not complete it.
  CBytes packet = Packet({6, NEIGHBOUR, SELF, 40000, 1080, {"\x05\x01\x00", 3}, 60});
  CJudge judge;
  const auto ARRIVING = EPacketDirection::Arriving;
  EXPECT_EQ(ClassifyCaptured(judge.m_classifier, packet.data(), 41, 60, ARRIVING),
            EShareFinding::None);
  EXPECT_EQ(judge.m_table.nCount, 0u);
  EXPECT_EQ(ClassifyCaptured(judge.m_classifier, packet.data(), 60, 60, ARRIVING),
            EShareFinding::None);
  EXPECT_GE(FlowTableFind(judge.m_table, NEIGHBOUR, InPacketOrder(40000)), 0);
}

TEST(ShareFilterTest, ANameLongerThanTheCaptureIsNeverMatchedPastIt) {
  // The whole query is in memory, but only the snap length was captured:
  // the name's bytes past it must not be read.
  const std::string strLong = std::string(30, 'a') + "." + std::string(36, 'b');
  const CBytes packet = Packet({17, NEIGHBOUR, SELF, 5353, 53, DnsName(strLong)});
  ASSERT_GT(packet.size(), static_cast<size_t>(SHARE_CAPTURE_SNAP));
  CJudge judge;
  const CClassifier classifier{judge.m_localAddrs, judge.m_table, DnsNamePattern(strLong),
                               LOOPBACK};
  EXPECT_EQ(ClassifyCaptured(classifier, packet.data(), SHARE_CAPTURE_SNAP,
                             static_cast<int>(packet.size()), EPacketDirection::Arriving),
            EShareFinding::None);
  EXPECT_EQ(ClassifyCaptured(classifier, packet.data(), static_cast<int>(packet.size()),
                             static_cast<int>(packet.size()), EPacketDirection::Arriving),
            EShareFinding::ToolNameQuery);
}

}  // namespace
