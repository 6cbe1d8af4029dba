#pragma once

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
  bool bAddresses = false;  // an IPv4 address came or went
  bool bRoutes = false;     // an IPv4 route came, went or changed
  // The kernel dropped messages, so anything may have changed: the reader
  // asks again for whatever it follows.
  bool bOverflow = false;
  std::vector<CLinkChange> links;  // in the order the kernel sent them

  bool Any() const { return bAddresses || bRoutes || bOverflow || !links.empty(); }
};

// A subscription to rtnetlink's link, IPv4 address and IPv4 route events of
// the caller's network namespace. The descriptor turns readable when events
// wait, so a loop sleeps in poll() beside its other descriptors instead of
// asking the kernel every few seconds.
class CNetlinkEvents {
 public:
  CNetlinkEvents();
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
