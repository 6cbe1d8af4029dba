/*
 * Turns a batch of network changes into at most one "unpinned" line, then reads the default route
 * again so that the capture follows it.
 */
#include "guard_helper/network_follower.h"

#include <optional>

#include "guards/adapter_identity.h"
#include "guards/guard_protocol.h"

void CNetworkFollower::Look() {
  const int nDefault = GetDefaultRouteIfIndex(m_network);
  // The negative answers (no route, no data, unreadable table) all become 0, so the target does
  // not tell them apart.
  m_target.Set(nDefault > 0 ? nDefault : 0);
}

void CNetworkFollower::OnChanges(const CNetworkChanges& changes) {
  if (!changes.Any()) return;
  bool bPinnedLinkLost = changes.bOverflow;
  if (const std::optional<uint32_t> nPinned = m_pin.PinnedInterface())
    for (const CNetworkChanges::CLinkChange& link : changes.links)
      if (link.nIfIndex == static_cast<int>(*nPinned) &&
          (link.bRemoved || !link.bUp || !link.bCarrier))
        bPinnedLinkLost = true;
  if (bPinnedLinkLost ? m_pin.Unpin() : m_pin.Recheck()) m_reporter.Report(FormatUnpinned());
  Look();
}
