#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/udp_socket.h"

constexpr uint16_t HEARTBEAT_PORT = 3335;

// The session id as the portal expects it: 8 bytes, least significant first.
std::array<unsigned char, 8> HeartbeatDatagram(int64_t nUid);

// Sends one heartbeat datagram for session nUid to port 3335 of the portal
// strServerIp; every failure is silent and waits for the next tick.
// Returns 0.
unsigned HeartbeatThreadProc(const std::string& strServerIp, int64_t nUid, IUdpSockets& udp);
