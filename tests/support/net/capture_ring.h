#pragma once

#include <functional>

#include "platform/linux/packet_ring.h"
#include "support/net/capture_rig.h"

// Runs fnBody in a network namespace of the test's own, with a capture rig
// and a ring on the rig's SELF end that carries the sharing filter. Skips
// the test when it is not root or no namespace can be made.
void WithCaptureRing(const std::function<void(CCaptureRig&, CPacketRing&)>& fnBody);
