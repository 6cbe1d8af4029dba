#pragma once

#include <cstdint>
#include <vector>

// What the kernel said changed since the last read of a CNetlinkEvents.
struct CNetworkChanges {
  // One link's state as a link message reported it.
  struct CLinkChange {
    int nIfIndex = 0;
    bool bRemoved = false;  // the link is gone
    bool bUp = false;       // set up by the administrator (IFF_UP)
    bool bCarrier = false;  // its lower layer is up (IFF_LOWER_UP)
  };
  // An IPv4 neighbour entry that came, went or changed.
  struct CNeighbourChange {
    int nIfIndex = 0;
    uint32_t dwAddress = 0;  // as in packets
  };
  bool bAddresses = false;  // an IPv4 address came or went
  // An IPv4 route came, went or changed (for EEvents::Routing: a routing
  // rule or a next-hop object too).
  bool bRoutes = false;
  // The kernel dropped messages, so anything may have changed: the reader
  // asks again for whatever it follows.
  bool bOverflow = false;
  std::vector<CLinkChange> links;  // in the order the kernel sent them
  // Only for EEvents::Neighbours; not counted by Any().
  std::vector<CNeighbourChange> neighbours;

  bool Any() const { return bAddresses || bRoutes || bOverflow || !links.empty(); }
};

// A subscription to rtnetlink's events of the caller's network namespace:
// EEvents::Network hears links, IPv4 addresses and IPv4 routes; Routing also
// the routing rules and next-hop objects, everything that can change the
// kernel's answer to a route lookup; Neighbours only the IPv4 neighbour
// entries, on a socket of their own, so that a flood of them (anyone on the
// link can make new ones) can fill only that socket's queue. The descriptor
// turns readable when events wait, so a loop sleeps in poll() beside its
// other descriptors instead of asking the kernel every few seconds.
class CNetlinkEvents {
 public:
  enum class EEvents { Network, Routing, Neighbours };

  explicit CNetlinkEvents(EEvents events = EEvents::Network);
  ~CNetlinkEvents();
  CNetlinkEvents(const CNetlinkEvents&) = delete;
  CNetlinkEvents& operator=(const CNetlinkEvents&) = delete;

  // False when the subscription could not be made; Fd() is then -1.
  bool IsOpen() const { return m_nFd >= 0; }
  int Fd() const { return m_nFd; }
  // Reads every event that waits, without blocking, and sums them up.
  CNetworkChanges Read();

 private:
  int m_nFd = -1;
};
