#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/network_info.h"

constexpr size_t LOCAL_ADDRESS_SLOTS = 20;

// The machine's own IPv4 addresses, packet order, filled from the front; 0
// marks a free slot. Refilled on the window thread while the capture reads
// it, so each entry is read and written whole.
using CLocalAddressList = std::array<std::atomic<uint32_t>, LOCAL_ADDRESS_SLOTS>;
extern CLocalAddressList g_localAddrs;

// Clears the nCapacity slots, then stores the non-zero local addresses in
// the kernel's order until the list or the slots end. Loopback addresses
// count: a portal on the machine itself sees the client at one of them.
void GetLocalAddresses(INetworkInfo& network, std::atomic<uint32_t>* pList, size_t nCapacity);

// 1 when any of the first nCount entries equals dwValue (free slots
// included), else 0.
int IsInList(uint32_t dwValue, const std::atomic<uint32_t>* pList, size_t nCount);
