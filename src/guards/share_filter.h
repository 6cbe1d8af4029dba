#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "guards/packet_classifier.h"
#include "platform/packet_filter.h"

// The most that the capture keeps of a packet that the filter passes:
// exactly what the rules can read, so that the kernel copies no byte more
// into the ring.
constexpr int SHARE_CAPTURE_SNAP = SHARE_RULES_REACH;
// The rules judge at most this much of a packet, as a receive into a
// buffer of this size would give them.
constexpr int SHARE_RECEIVE_BUFFER = 4096;

// The capture's filter for the rules with the sharing tool's name pattern
// strNamePattern (DnsNamePattern), run by the kernel on every IPv4 packet
// from its header on: it passes each packet on which the rules could find
// something or remember a neighbour, and drops the rest, so bulk traffic
// never leaves the kernel. It keeps what the rules read of the packet:
// SHARE_CAPTURE_SNAP bytes, or only the addresses and ports of a DNS answer
// and of a query for a name that cannot be the tool's.
std::vector<CFilterInstruction> ShareCaptureFilter(std::string_view strNamePattern);

// ClassifyPacket on a captured packet of nLength bytes of which the first
// nCaptured are at pPacket, going the way the kernel said: the rules get
// min(nLength, SHARE_RECEIVE_BUFFER) as the received length and never see a
// byte that was not captured. Inline: the capture calls it for every packet.
inline EShareFinding ClassifyCaptured(const CClassifier& classifier, const unsigned char* pPacket,
                                      int nCaptured, int nLength, EPacketDirection direction) {
  return ClassifyPartialPacket(classifier, pPacket, nCaptured,
                               std::min(nLength, SHARE_RECEIVE_BUFFER), direction);
}
