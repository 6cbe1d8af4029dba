#pragma once

#include <array>
#include <string>

#include "platform/network_info.h"

// "%02x:%02x:%02x:%02x:%02x:%02x" of the first six bytes.
std::string MacText(const unsigned char* pBytes);

// The interface index of the default route with the lowest primary metric
// (the first of equal ones, never one of metric FFFFFFFFh); -1 when there is
// none, -2 when the table has no data, -3 when it cannot be read.
int GetDefaultRouteIfIndex(INetworkInfo& network);

// The default route's interface: its index (stored as soon as a route is
// found), its first six address bytes (missing ones 0) and its description.
// 0 on success, -1 without a default route, -2 when its row cannot be read.
int GetDefaultInterface(INetworkInfo& network, int& nIfIndex, std::array<unsigned char, 6>& address,
                        std::string& strDescription);

// The MAC text of the default route's adapter: 0 with the permanent address
// of the first listed adapter whose description leads the interface's and
// whose driver answers; -3 with the interface's current address when none
// answers; -1 or -2 with nothing written (no interface, no adapter list).
int GetPermanentMac(INetworkInfo& network, std::string& strMac);
