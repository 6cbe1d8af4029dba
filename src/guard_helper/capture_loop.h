#pragma once

#include <atomic>
#include <functional>

#include "guard_helper/capture_target.h"
#include "guards/packet_classifier.h"
#include "platform/linux/packet_ring.h"

// Runs every packet of the ring through the rules and reports each finding,
// until bStop is set. It sleeps while nothing arrives: whoever sets bStop
// then makes nWakeFd readable, which ends the wait at once. False when the
// ring fails.
bool RunCaptureLoop(CPacketRing& ring, const CClassifier& classifier,
                    const std::atomic<bool>& bStop, int nWakeFd,
                    const std::function<void(EShareFinding)>& fnReport);

// The capture that follows the network: the open ring is moved to the
// target's interface whenever that changes, and captures there as
// RunCaptureLoop does, woken by the target's event. With no target, or once
// its interface is gone (the ring fails), it waits for the next target. fnOn is told
// each interface that the capture lands on, and 0 when it captures
// nothing. Ends when the target is stopped.
void RunFollowingCapture(CPacketRing& ring, const CClassifier& classifier, CCaptureTarget& target,
                         const std::function<void(EShareFinding)>& fnReport,
                         const std::function<void(int nIfIndex)>& fnOn);
