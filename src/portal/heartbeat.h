#pragma once

#include <array>
#include <cstdint>

class CClientDlg;

constexpr uint16_t HEARTBEAT_PORT = 3335;

// The session id as the portal expects it: 8 bytes, least significant first.
std::array<unsigned char, 8> HeartbeatDatagram(int64_t nUid);

// Sends one heartbeat datagram to the portal's port 3335; every failure is
// silent and waits for the next tick. Returns 0.
unsigned HeartbeatThreadProc(CClientDlg* pDlg);
