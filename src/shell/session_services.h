#pragma once

// Work of the subsystems that the session record starts at its ticks and
// that are not part of this build yet (the network guards). Each runs on the
// window thread.
class ISessionServices {
 public:
  virtual ~ISessionServices() = default;
  // The periodic sharing checks.
  virtual void RunShareChecks() = 0;
  // One tick of the gateway ARP pinning.
  virtual void PinGatewayArp() = 0;
};
