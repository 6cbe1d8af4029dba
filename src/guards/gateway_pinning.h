#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gateway_arp.h"

// A permanent neighbour entry as it was written.
struct CArpPin {
  uint32_t nIfIndex = 0;
  uint32_t dwAddress = 0;
  std::array<unsigned char, 6> hardwareAddress{};

  bool operator==(const CArpPin&) const = default;
};

// One tick of the gateway pinning: the gateway is the next hop of the best
// route towards strProbeAddress (dotted text, parsed at every tick); its
// neighbour entry is written again as a permanent one with the hardware
// address that it answers with. Results:
//   0   the entry is pinned (and, with pPinned, what was written);
//   -1  no route to the probe address (nothing sent, nothing changed), or
//       the pin failed: the old entry could not be deleted (none existed;
//       nothing is created then) or the new one could not be created;
//   -2  the gateway did not answer in time; nothing is changed;
//   -3  the answers for the gateway disagreed; nothing is changed.
int PinGatewayArpTick(std::string_view strProbeAddress, IGatewayArp& arp,
                      CArpPin* pPinned = nullptr);

// The gateway pin of one session's network, as the helper holds it: at
// most one tick per PERIOD however often it is asked, and the entry that it
// made removed again when the session or its network ends.
class CGatewayPin {
 public:
  // The client's pin timer asks once a period.
  static constexpr std::chrono::seconds PERIOD{10};

  CGatewayPin(IGatewayArp& arp, std::string strProbeAddress)
      : m_arp(arp), m_strProbeAddress(std::move(strProbeAddress)) {}

  // A pin asked for at tNow: a tick when none ran in the last PERIOD, else
  // the last tick's result without sending anything (-1 once the pin that
  // it made has been removed).
  int Pin(std::chrono::steady_clock::time_point tNow);
  // Removes the entry that the last successful tick wrote, unless it has
  // changed since, and lets go of what the ticks keep open. True when a pin
  // was held.
  bool Unpin();
  // After a change of the routes: removes the pin when the route towards
  // the probe address no longer leads through the pinned interface to the
  // pinned gateway. True when it removed one.
  bool Recheck();
  // The interface of the pin held, if one is.
  std::optional<uint32_t> PinnedInterface() const;

 private:
  IGatewayArp& m_arp;
  const std::string m_strProbeAddress;
  std::optional<CArpPin> m_pin;  // what the helper wrote and has not removed
  std::optional<std::chrono::steady_clock::time_point> m_tLastTick;
  int m_nLastResult = -1;
};
