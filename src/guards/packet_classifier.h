#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "guards/flow_table.h"
#include "guards/local_addresses.h"

// The bytes that a DNS query carries for strHostName after the name's first
// length byte, up to its final zero: "a.bc.d" gives "a" 02 "bc" 01 "d".
std::string DnsNamePattern(std::string_view strHostName);

// What a packet shows. The capture reports findings, never packets; the
// verdict follows from them by ApplyShareFinding.
enum class EShareFinding {
  None,
  ToolNameQuery,  // a DNS query for the sharing tool's host name
  DnsRelay,       // this machine answered a neighbour's DNS query
  HttpProxy,      // ... a neighbour's proxy request
  SocksProxy,     // ... a neighbour's SOCKS greeting
};

// Which way a captured packet went, as the kernel tells it: only a packet
// that this machine sent leaves, whatever addresses it carries.
enum class EPacketDirection {
  Arriving,
  Leaving,
};

// The rules read no byte at or past this offset of a packet: the longest
// fixed pattern, "GET http://" at 40, and the sharing tool's name from 41 on
// both end before it.
constexpr int SHARE_RULES_REACH = 64;
// The longest sharing tool's host name (dotted) whose query the rules can
// match whole: its pattern, compared from byte 41 on, is as long as the name.
constexpr size_t SHARE_TOOL_NAME_MAX = 23;

// What one packet is judged against: the machine's addresses and the
// neighbours seen asking.
struct CClassifier {
  const CLocalAddressList& localAddrs;
  CFlowTable& flowTable;
  std::string strNamePattern;  // DnsNamePattern of the sharing tool's host name
  uint32_t dwLoopback;         // 127.0.0.1 as in packets
};

// Judges one captured IPv4 packet (nLength bytes from its header on, or a
// negative length for a failed receive) that went the given way: a DNS
// query, proxy request or SOCKS greeting that arrives for this machine is
// remembered, and an answer to it that this machine sends is a finding; so
// is a query for the sharing tool's name sent to this machine. A fragment
// other than the first is judged by its IPv4 header alone. Reads nothing
// past nLength: bytes beyond it count as 0.
EShareFinding ClassifyPacket(const CClassifier& classifier, const unsigned char* pPacket,
                             int nLength, EPacketDirection direction);

// ClassifyPacket on a packet nLength bytes long of which only the first
// nAvailable are at pPacket: the bytes past them read as 0, while the rules
// still see nLength as the packet's length.
EShareFinding ClassifyPartialPacket(const CClassifier& classifier, const unsigned char* pPacket,
                                    int nAvailable, int nLength, EPacketDirection direction);

// The verdict after a finding: a first query for the tool's name makes 0 a
// suspicion, a second one makes it the tool itself; an answer to a
// neighbour sets its kind. Losing a race with a reset is harmless.
void ApplyShareFinding(std::atomic<int32_t>& nShareState, EShareFinding finding);
