#pragma once

#include <string_view>

#include "platform/gateway_arp.h"

// One tick of the gateway pinning: the gateway is the next hop of the best
// route towards strProbeAddress (dotted text, parsed at every tick); its
// neighbour entry is written again as a permanent one with the hardware
// address that it answers with. Results:
//   0   the entry is pinned;
//   -1  no route to the probe address (nothing sent, nothing changed), or
//       the pin failed: the old entry could not be deleted (none existed;
//       nothing is created then) or the new one could not be created;
//   -2  the gateway did not answer in time; nothing is changed.
// The caller ignores the result; the next tick tries again.
int PinGatewayArpTick(std::string_view strProbeAddress, IGatewayArp& arp);
