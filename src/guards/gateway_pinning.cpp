#include "guards/gateway_pinning.h"

#include <array>
#include <cstdint>

#include "text/dotted_address.h"

int PinGatewayArpTick(std::string_view strProbeAddress, IGatewayArp& arp) {
  uint32_t nIfIndex = 0;
  uint32_t dwNextHop = 0;
  std::array<unsigned char, 6> hardwareAddress = {};
  const int nResolved =
      arp.ResolveGateway(ParseDottedAddress(strProbeAddress), nIfIndex, dwNextHop, hardwareAddress);
  if (nResolved != 0) return nResolved;
  return arp.PinArpEntry(nIfIndex, dwNextHop, hardwareAddress);
}
