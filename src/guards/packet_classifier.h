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

// What one packet is judged against: the machine's addresses and the
// neighbours seen asking.
struct CClassifier {
  const CLocalAddressList& localAddrs;
  CFlowEntry* pFlowTable;
  std::string strNamePattern;  // DnsNamePattern of the sharing tool's host name
  uint32_t dwLoopback;         // 127.0.0.1 as in packets
};

// Judges one captured IPv4 packet (nLength bytes from its header on, or a
// negative length for a failed receive): a neighbour's DNS query, proxy
// request or SOCKS greeting is remembered, and this machine's answer to it
// is a finding; so is a query for the sharing tool's name. Reads nothing
// past nLength: bytes beyond it count as 0.
EShareFinding ClassifyPacket(const CClassifier& classifier, const unsigned char* pPacket,
                             int nLength);

// The verdict after a finding: a first query for the tool's name makes 0 a
// suspicion, a second one makes it the tool itself; an answer to a
// neighbour sets its kind. Losing a race with a reset is harmless.
void ApplyShareFinding(std::atomic<int32_t>& nShareState, EShareFinding finding);
