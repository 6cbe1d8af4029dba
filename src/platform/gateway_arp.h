#pragma once

#include <array>
#include <cstdint>

// The gateway's entry in the neighbour (ARP) cache: finding the gateway and
// its hardware address, writing its entry as a permanent one and removing
// that again. Addresses are held as in packets (first octet in the lowest
// byte).
class IGatewayArp {
 public:
  virtual ~IGatewayArp() = default;
  // The best route towards dwProbe: 0 with the route's interface and its
  // next hop (the route's gateway, or dwProbe itself when it is on the
  // link); -1 when there is no route. Nothing is sent.
  virtual int FindGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop) = 0;
  // FindGateway, then the next hop's hardware address: 0 with it; -1 when
  // there is no route; -2 when no acceptable answer comes within the wait;
  // -3 when the answers for the next hop disagree, so none can be trusted.
  // nIfIndex and dwNextHop are written as soon as the route is known.
  virtual int ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                             std::array<unsigned char, 6>& hardwareAddress) = 0;
  // Deletes the neighbour entry of dwAddress on nIfIndex, then creates it as
  // a permanent entry with hardwareAddress: 0 when written, or when exactly
  // that entry is in place already (nothing is written then); -1 when the
  // delete fails (nothing is created then) or the create fails.
  virtual int PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                          const std::array<unsigned char, 6>& hardwareAddress) = 0;
  // Deletes the entry of dwAddress on nIfIndex only while it is still a
  // permanent one with hardwareAddress, so that the kernel resolves the
  // address again: 0 when deleted; -1 when there is no such entry (someone
  // else changed it, or it went with its link) or the delete fails.
  virtual int UnpinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                            const std::array<unsigned char, 6>& hardwareAddress) = 0;
  // Lets go of whatever the calls keep open from one to the next; the next
  // call opens afresh.
  virtual void Release() = 0;
};
