#pragma once

#include <string>
#include <string_view>

#include "guard_helper/guard_reporter.h"
#include "guards/local_addresses.h"
#include "platform/gateway_arp.h"

// What the client may ask of the helper: a new local address list for the
// capture's rules, and a pin of the gateway that the helper resolves itself
// from its own probe address. Anything else is ignored.
class CGuardCommands {
 public:
  CGuardCommands(CLocalAddressList& localAddrs, IGatewayArp& arp, std::string strProbeAddress,
                 CGuardReporter& reporter)
      : m_localAddrs(localAddrs),
        m_arp(arp),
        m_strProbeAddress(std::move(strProbeAddress)),
        m_reporter(reporter) {}

  // One line from the client, without its newline.
  void OnLine(std::string_view strLine);

 private:
  CLocalAddressList& m_localAddrs;
  IGatewayArp& m_arp;
  const std::string m_strProbeAddress;
  CGuardReporter& m_reporter;
};
