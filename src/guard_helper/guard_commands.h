#pragma once

#include <string_view>

#include "guard_helper/guard_reporter.h"
#include "guards/gateway_pinning.h"
#include "guards/local_addresses.h"

// What the client may ask of the helper: a new local address list for the
// capture's rules, a pin of the gateway that the helper resolves itself
// from its own probe address, and the pin's removal at the session's end.
// Anything else is ignored.
class CGuardCommands {
 public:
  CGuardCommands(CLocalAddressList& localAddrs, CGatewayPin& pin, CGuardReporter& reporter)
      : m_localAddrs(localAddrs), m_pin(pin), m_reporter(reporter) {}

  // One line from the client, without its newline.
  void OnLine(std::string_view strLine);

 private:
  CLocalAddressList& m_localAddrs;
  CGatewayPin& m_pin;
  CGuardReporter& m_reporter;
};
