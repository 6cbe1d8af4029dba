#pragma once

#include <atomic>
#include <functional>

#include "guards/packet_classifier.h"
#include "platform/linux/packet_ring.h"

// Runs every packet of the ring through the rules and reports each finding,
// until bStop is set (seen within a block time-out of the ring). False when
// the ring fails.
bool RunCaptureLoop(CPacketRing& ring, const CClassifier& classifier,
                    const std::atomic<bool>& bStop,
                    const std::function<void(EShareFinding)>& fnReport);
