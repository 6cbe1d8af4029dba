/*
 * Resolves the gateway, writes its permanent entry and remembers that entry so that it can be
 * taken back. Pin fills m_pin, and Unpin, called directly or through Recheck, empties it.
 */
#include "guards/gateway_pinning.h"

#include "text/dotted_address.h"

int PinGatewayArpTick(std::string_view strProbeAddress, IGatewayArp& arp, CArpPin* pPinned) {
  CArpPin pin;
  const int nResolved = arp.ResolveGateway(ParseDottedAddress(strProbeAddress), pin.nIfIndex,
                                           pin.dwAddress, pin.hardwareAddress);
  if (nResolved != 0) return nResolved;
  const int nPinned = arp.PinArpEntry(pin.nIfIndex, pin.dwAddress, pin.hardwareAddress);
  if (nPinned == 0 && pPinned != nullptr) *pPinned = pin;
  return nPinned;
}

int CGatewayPin::Pin(std::chrono::steady_clock::time_point tNow) {
  if (m_tLastTick && tNow - *m_tLastTick < PERIOD) return m_nLastResult;
  // Set before the tick, so a failed one counts against PERIOD too: a request 4 seconds later gets
  // the same failure back.
  m_tLastTick = tNow;
  CArpPin pin;
  m_nLastResult = PinGatewayArpTick(m_strProbeAddress, m_arp, &pin);
  // A failed tick leaves an earlier pin recorded, so it can still be removed.
  if (m_nLastResult == 0) m_pin = pin;
  return m_nLastResult;
}

bool CGatewayPin::Unpin() {
  const bool bHeld = m_pin.has_value();
  if (bHeld) m_arp.UnpinArpEntry(m_pin->nIfIndex, m_pin->dwAddress, m_pin->hardwareAddress);
  // Comes before the early return, so it runs even when no pin was held.
  m_arp.Release();
  if (!bHeld) return false;
  m_pin.reset();
  // A repeat within PERIOD must not report 0 for an entry that is gone; m_tLastTick stays, so no
  // new tick starts early.
  if (m_nLastResult == 0) m_nLastResult = -1;
  return true;
}

bool CGatewayPin::Recheck() {
  if (!m_pin) return false;
  uint32_t nIfIndex = 0;
  uint32_t dwNextHop = 0;
  if (m_arp.FindGateway(ParseDottedAddress(m_strProbeAddress), nIfIndex, dwNextHop) == 0 &&
      nIfIndex == m_pin->nIfIndex && dwNextHop == m_pin->dwAddress)
    return false;
  return Unpin();
}

std::optional<uint32_t> CGatewayPin::PinnedInterface() const {
  if (!m_pin) return std::nullopt;
  return m_pin->nIfIndex;
}
