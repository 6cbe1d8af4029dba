#pragma once

#include "guard_helper/capture_target.h"
#include "guard_helper/guard_reporter.h"
#include "guards/gateway_pinning.h"
#include "platform/linux/netlink_events.h"
#include "platform/network_info.h"

// What the helper does when the kernel reports a change of the network: the
// capture goes to the interface of the default route, and the gateway pin
// goes when the network it was made on does (its route leads elsewhere, its
// link loses its carrier, goes down or away, or events were lost so that
// nothing can be known).
class CNetworkFollower {
 public:
  CNetworkFollower(INetworkInfo& network, CCaptureTarget& target, CGatewayPin& pin,
                   CGuardReporter& reporter)
      : m_network(network), m_target(target), m_pin(pin), m_reporter(reporter) {}

  // Looks at the network as it is now and sets the capture's target.
  void Look();
  void OnChanges(const CNetworkChanges& changes);

 private:
  INetworkInfo& m_network;
  CCaptureTarget& m_target;
  CGatewayPin& m_pin;
  CGuardReporter& m_reporter;
};
