#pragma once

#include <cstdint>
#include <vector>

// One IPv4 address of this machine and the interface that holds it.
struct CIpv4Address {
  int nIfIndex = 0;
  uint32_t dwAddress = 0;  // as in packets (first octet in the lowest byte)
};

// The machine's own IPv4 addresses in the kernel's order: each address's
// local end (its peer end only when it names no local one). False when the
// kernel cannot be asked.
bool ReadIpv4Addresses(std::vector<CIpv4Address>& addresses);
