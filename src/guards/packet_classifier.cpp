#include "guards/packet_classifier.h"

#include <algorithm>
#include <cstring>

#include "guards/share_state.h"

namespace {

constexpr int MIN_LENGTH = 21;      // 20 bytes or less carry nothing to judge
constexpr size_t TCP_PAYLOAD = 40;  // a 20-byte IPv4 and a 20-byte TCP header
constexpr size_t DNS_NAME = 41;     // IPv4, UDP and DNS headers, the first length byte
constexpr std::string_view PROXY_REQUEST = "GET http://";
constexpr uint8_t TCP = 6;
constexpr uint8_t UDP = 17;
constexpr uint16_t DNS_PORT_IN_PACKET = 53 << 8;  // 53 as it stands in the packet
constexpr uint16_t FRAGMENT_OFFSET = 0xFF1F;      // its 13 bits, as they stand in the packet

static_assert(TCP_PAYLOAD + PROXY_REQUEST.size() <= SHARE_RULES_REACH);
static_assert(DNS_NAME + SHARE_TOOL_NAME_MAX == SHARE_RULES_REACH);
// The ports behind the longest IPv4 header, 60 bytes, end there too.
static_assert(4 * 0x0F + 4 == SHARE_RULES_REACH);

// The captured bytes, with everything past them reading as 0. A read that
// lies within them (nearly every one) is a single load.
class CPacketBytes {
 public:
  CPacketBytes(const unsigned char* pData, size_t nLength) : m_pData(pData), m_nLength(nLength) {}

  unsigned char At(size_t nPos) const { return nPos < m_nLength ? m_pData[nPos] : 0; }
  // Two or four bytes in packet order, as a raw value (first byte lowest).
  uint16_t Raw16(size_t nPos) const {
    uint16_t wValue;
    if (nPos + sizeof wValue > m_nLength)
      return static_cast<uint16_t>(At(nPos) | At(nPos + 1) << 8);
    std::memcpy(&wValue, m_pData + nPos, sizeof wValue);
    return wValue;
  }
  uint32_t Raw32(size_t nPos) const {
    uint32_t dwValue;
    if (nPos + sizeof dwValue > m_nLength)
      return static_cast<uint32_t>(At(nPos)) | static_cast<uint32_t>(At(nPos + 1)) << 8 |
             static_cast<uint32_t>(At(nPos + 2)) << 16 | static_cast<uint32_t>(At(nPos + 3)) << 24;
    std::memcpy(&dwValue, m_pData + nPos, sizeof dwValue);
    return dwValue;
  }
  bool Matches(size_t nPos, std::string_view strPattern) const {
    // Within the captured bytes a plain compare; only a pattern that runs
    // past them needs the zeros read one byte at a time.
    if (nPos <= m_nLength && strPattern.size() <= m_nLength - nPos)
      return std::memcmp(m_pData + nPos, strPattern.data(), strPattern.size()) == 0;
    for (size_t i = 0; i < strPattern.size(); ++i)
      if (At(nPos + i) != static_cast<unsigned char>(strPattern[i])) return false;
    return true;
  }
  // The same for the name pattern, which nearly every name asked differs
  // from in its first byte.
  bool MatchesName(size_t nPos, std::string_view strPattern) const {
    return strPattern.empty() ||
           (At(nPos) == static_cast<unsigned char>(strPattern[0]) && Matches(nPos, strPattern));
  }

 private:
  const unsigned char* m_pData;
  size_t m_nLength;
};

// One of the addresses in use. The list is filled from the front, so its
// first free slot (0, nobody's) ends the used ones, and a neighbour's
// address is turned away after the two or three that a machine has.
bool IsLocal(const CClassifier& classifier, uint32_t dwAddress) {
  if (dwAddress == 0) return false;
  for (const std::atomic<uint32_t>& slot : classifier.localAddrs) {
    const uint32_t dwSlot = slot.load(std::memory_order_relaxed);
    if (dwSlot == dwAddress) return true;
    if (dwSlot == 0) return false;
  }
  return false;
}

bool Known(const CClassifier& classifier, uint32_t dwAddress, uint16_t wPort) {
  return FlowTableFind(classifier.flowTable, dwAddress, wPort) >= 0;
}

void Remember(const CClassifier& classifier, uint32_t dwAddress, uint16_t wPort) {
  FlowTableAdd(classifier.flowTable, dwAddress, wPort);
}

// One packet's addresses and the way it went. A neighbour can write any
// source address, so only the kernel's word makes a packet this machine's.
struct CFlow {
  uint32_t dwSource;
  uint32_t dwDestination;
  bool bArriving;
};

EShareFinding ClassifyUdp(const CClassifier& classifier, const CPacketBytes& packet,
                          size_t nTransport, const CFlow& flow) {
  const uint16_t wSourcePort = packet.Raw16(nTransport);
  const uint16_t wDestinationPort = packet.Raw16(nTransport + 2);
  if (wDestinationPort == DNS_PORT_IN_PACKET) {
    // A relay's clients ask it by its own address; a query sent anywhere
    // else, a broadcast included, says nothing about this machine.
    if (!flow.bArriving || !IsLocal(classifier, flow.dwDestination)) return EShareFinding::None;
    if (packet.MatchesName(DNS_NAME, classifier.strNamePattern))
      return EShareFinding::ToolNameQuery;
    Remember(classifier, flow.dwSource, wSourcePort);
  } else if (wSourcePort == DNS_PORT_IN_PACKET) {
    if (!flow.bArriving && IsLocal(classifier, flow.dwSource) &&
        Known(classifier, flow.dwDestination, wDestinationPort))
      return EShareFinding::DnsRelay;
  }
  return EShareFinding::None;
}

EShareFinding ClassifyTcp(const CClassifier& classifier, const CPacketBytes& packet,
                          size_t nTransport, const CFlow& flow) {
  const uint16_t wSourcePort = packet.Raw16(nTransport);
  const uint16_t wDestinationPort = packet.Raw16(nTransport + 2);
  if (IsLocal(classifier, flow.dwDestination)) {
    // SOCKS 5 greetings offering no authentication or a password, a SOCKS 4
    // CONNECT, or a proxy request with an absolute URI.
    if (flow.bArriving && (packet.Matches(TCP_PAYLOAD, {"\x05\x01\x00", 3}) ||
                           packet.Matches(TCP_PAYLOAD, {"\x04\x01\x00", 3}) ||
                           packet.Matches(TCP_PAYLOAD, {"\x05\x01\x02", 3}) ||
                           packet.Matches(TCP_PAYLOAD, PROXY_REQUEST)))
      Remember(classifier, flow.dwSource, wSourcePort);
  } else if (!flow.bArriving && IsLocal(classifier, flow.dwSource) &&
             Known(classifier, flow.dwDestination, wDestinationPort)) {
    // A SOCKS 5 server's choice of no authentication or a password, or a
    // SOCKS 4 grant (two bytes read once, in packet order).
    const uint16_t wAnswer = packet.Raw16(TCP_PAYLOAD);
    if (wAnswer == 0x0005 || wAnswer == 0x5A00 || wAnswer == 0x0205)
      return EShareFinding::SocksProxy;
    if (packet.Matches(TCP_PAYLOAD, "HTTP")) return EShareFinding::HttpProxy;
  }
  return EShareFinding::None;
}

}  // namespace

std::string DnsNamePattern(std::string_view strHostName) {
  std::string strPattern;
  size_t nStart = 0;
  while (nStart <= strHostName.size()) {
    const size_t nDot = std::min(strHostName.find('.', nStart), strHostName.size());
    if (!strPattern.empty() || nStart > 0) strPattern += static_cast<char>(nDot - nStart);
    strPattern.append(strHostName.substr(nStart, nDot - nStart));
    nStart = nDot + 1;
  }
  return strPattern;
}

EShareFinding ClassifyPacket(const CClassifier& classifier, const unsigned char* pPacket,
                             int nLength, EPacketDirection direction) {
  return ClassifyPartialPacket(classifier, pPacket, nLength, nLength, direction);
}

EShareFinding ClassifyPartialPacket(const CClassifier& classifier, const unsigned char* pPacket,
                                    int nAvailable, int nLength, EPacketDirection direction) {
  if (nLength < MIN_LENGTH) return EShareFinding::None;
  const CPacketBytes packet(pPacket, static_cast<size_t>(std::clamp(nAvailable, 0, nLength)));
  const size_t nTransport = 4u * (packet.At(0) & 0x0F);
  const CFlow flow{packet.Raw32(12), packet.Raw32(16), direction == EPacketDirection::Arriving};
  // Only neighbours of the same /24 network.
  if ((flow.dwSource & 0x00FFFFFF) != (flow.dwDestination & 0x00FFFFFF)) return EShareFinding::None;
  if (flow.dwSource == classifier.dwLoopback || flow.dwDestination == classifier.dwLoopback)
    return EShareFinding::None;
  // Past its IPv4 header a later fragment carries the middle of a payload,
  // whatever its bytes look like.
  if ((packet.Raw16(6) & FRAGMENT_OFFSET) != 0) return EShareFinding::None;
  switch (packet.At(9)) {
    case TCP:
      return ClassifyTcp(classifier, packet, nTransport, flow);
    case UDP:
      return ClassifyUdp(classifier, packet, nTransport, flow);
    default:
      return EShareFinding::None;
  }
}

void ApplyShareFinding(std::atomic<int32_t>& nShareState, EShareFinding finding) {
  switch (finding) {
    case EShareFinding::None:
      break;
    case EShareFinding::ToolNameQuery: {
      int32_t nState = SHARE_NONE;
      if (nShareState.compare_exchange_strong(nState, SHARE_SUSPECT)) break;
      if (nState == SHARE_SUSPECT) nShareState.compare_exchange_strong(nState, SHARE_HOMESHARE);
      break;
    }
    case EShareFinding::DnsRelay:
      nShareState = SHARE_DNS_RELAY;
      break;
    case EShareFinding::HttpProxy:
      nShareState = SHARE_HTTP_PROXY;
      break;
    case EShareFinding::SocksProxy:
      nShareState = SHARE_SOCKS_PROXY;
      break;
  }
}
