#pragma once

#include <array>
#include <cstdint>

// The gateway's entry in the neighbour (ARP) cache: finding the gateway and
// its hardware address, and writing its entry as a permanent one. Addresses
// are held as in packets (first octet in the lowest byte).
class IGatewayArp {
 public:
  virtual ~IGatewayArp() = default;
  // The best route towards dwProbe: 0 with the route's interface, its next
  // hop (the route's gateway, or dwProbe itself when it is on the link) and
  // the next hop's hardware address; -1 when there is no route; -2 when the
  // next hop's hardware address cannot be resolved within the wait.
  // nIfIndex and dwNextHop are written as soon as the route is known.
  virtual int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                             std::array<unsigned char, 6>& hardwareAddress) = 0;
  // Deletes the neighbour entry of dwAddress on nIfIndex, then creates it as
  // a permanent entry with hardwareAddress: 0 when written; -1 when the
  // delete fails (nothing is created then) or the create fails.
  virtual int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                          const std::array<unsigned char, 6>& hardwareAddress) = 0;
};
