#pragma once

#include <string>

#include "platform/adapter_identity.h"

// The adapter of the IPv4 default route with the lowest metric, from the
// kernel's routing table; its permanent address from the driver (ethtool),
// or the current address where the driver keeps none.
class CLinuxAdapterIdentity : public IAdapterIdentity {
 public:
  std::string PermanentMac() override;

  // The interface name of the best default route in a /proc/net/route text;
  // empty when there is none.
  static std::string DefaultRouteInterface(const std::string& strRouteTable);
};
