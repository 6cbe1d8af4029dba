#pragma once

#include <cstdint>

// An IPv4 address as packets carry it: the first octet in the lowest byte.
constexpr uint32_t Address(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}

// A port as packets carry it: its high byte first, so the lowest.
constexpr uint16_t InPacketOrder(uint16_t wPort) {
  return static_cast<uint16_t>(wPort >> 8 | wPort << 8);
}

// The crafted packets' network: this machine, a neighbour that uses it, and
// another host on the same /24.
inline constexpr uint32_t SELF = Address(10, 1, 2, 3);
inline constexpr uint32_t NEIGHBOUR = Address(10, 1, 2, 200);
inline constexpr uint32_t OTHER_HOST = Address(10, 1, 2, 77);
