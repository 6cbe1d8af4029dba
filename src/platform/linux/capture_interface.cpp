/*
 * Picks an interface from the machine's own address list and turns interface numbers into names;
 * nIfIndex is written only on success.
 */
#include "platform/linux/capture_interface.h"

#include <net/if.h>

#include <cstdint>
#include <vector>

#include "platform/linux/ipv4_addresses_linux.h"

bool FindCaptureInterface(int& nIfIndex) {
  std::vector<CIpv4Address> addresses;
  if (!ReadIpv4Addresses(addresses)) return false;
  for (const CIpv4Address& address : addresses) {
    // The first octet stands in the lowest byte.
    if ((address.dwAddress & 0xFF) == 127) continue;
    nIfIndex = address.nIfIndex;
    return true;
  }
  return false;
}

std::string InterfaceName(int nIfIndex) {
  char szName[IF_NAMESIZE] = {};
  // The sign is tested first, since the cast would turn a negative number into a large one.
  if (nIfIndex <= 0 || if_indextoname(static_cast<unsigned>(nIfIndex), szName) == nullptr)
    return {};
  return szName;
}
