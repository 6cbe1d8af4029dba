#pragma once

#include <atomic>
#include <functional>

#include "guard_helper/capture_target.h"
#include "guards/packet_classifier.h"
#include "platform/linux/packet_ring.h"

// Runs every packet of the ring through the rules and reports each finding,
// until bStop is set (seen within a block time-out of the ring). False when
// the ring fails.
bool RunCaptureLoop(CPacketRing& ring, const CClassifier& classifier,
                    const std::atomic<bool>& bStop,
                    const std::function<void(EShareFinding)>& fnReport);

// The capture that follows the network: the open ring is moved to the
// target's interface whenever that changes, and captures there as
// RunCaptureLoop does. With no target, or once its interface is gone (the
// ring fails), it waits for the next target without polling. fnOn is told
// each interface that the capture lands on, and 0 when it captures
// nothing. Ends when the target is stopped.
void RunFollowingCapture(CPacketRing& ring, const CClassifier& classifier, CCaptureTarget& target,
                         const std::function<void(EShareFinding)>& fnReport,
                         const std::function<void(int nIfIndex)>& fnOn);
