#pragma once

#include <functional>
#include <string_view>

#include "platform/linux/packet_ring.h"
#include "support/net/capture_rig.h"

// The sharing tool's name that the tests' rules and filters look for.
inline constexpr std::string_view CAPTURE_TOOL_NAME = "www.homeshare.test";

// Runs fnBody in a network namespace of the test's own, with a capture rig
// and a ring on the rig's SELF end that carries the sharing filter for the
// tool's name strToolName. Skips the test when it is not root or no
// namespace can be made.
void WithCaptureRing(const std::function<void(CCaptureRig&, CPacketRing&)>& fnBody,
                     std::string_view strToolName = CAPTURE_TOOL_NAME);
