#pragma once

#include <algorithm>
#include <span>

#include "guards/packet_classifier.h"
#include "platform/packet_filter.h"

// What the capture keeps of a packet that the filter passes: exactly what
// the rules read, so that the kernel copies no byte more into the ring.
constexpr int SHARE_CAPTURE_SNAP = SHARE_RULES_REACH;
// The rules judge at most this much of a packet, as a receive into a
// buffer of this size would give them.
constexpr int SHARE_RECEIVE_BUFFER = 4096;

// The capture's filter, run by the kernel on every IPv4 packet from its
// header on: it passes, cut to SHARE_CAPTURE_SNAP bytes, each packet on which
// the rules could find something or remember a neighbour, and drops the
// rest, so bulk traffic never leaves the kernel.
std::span<const CFilterInstruction> ShareCaptureFilter();

// ClassifyPacket on a captured packet of nLength bytes of which the first
// nCaptured are at pPacket, going the way the kernel said: the rules get
// min(nLength, SHARE_RECEIVE_BUFFER) as the received length and never see a
// byte that was not captured. Inline: the capture calls it for every packet.
inline EShareFinding ClassifyCaptured(const CClassifier& classifier, const unsigned char* pPacket,
                                      int nCaptured, int nLength, EPacketDirection direction) {
  return ClassifyPartialPacket(classifier, pPacket, nCaptured,
                               std::min(nLength, SHARE_RECEIVE_BUFFER), direction);
}
