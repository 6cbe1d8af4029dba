#pragma once

#include <string>

// Who the machine is to the portal.
class IAdapterIdentity {
 public:
  virtual ~IAdapterIdentity() = default;
  // The permanent hardware address of the adapter that carries the default
  // route, as "aa:bb:cc:dd:ee:ff"; empty when it cannot be read.
  virtual std::string PermanentMac() = 0;
};
