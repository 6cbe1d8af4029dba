#pragma once

#include <vector>

#include "platform/message_queue.h"

// What changed in the machine's network since the news were last taken.
struct CNetworkNews {
  // One link's state as the kernel last reported it.
  struct CLinkState {
    int nIfIndex = 0;
    bool bRemoved = false;  // the link is gone
    bool bCarrier = false;  // up, and its lower layer is up
  };
  // An IPv4 address or route came, went or changed, or news were lost and
  // anything may have: the reader asks again for what it follows.
  bool bAddressesOrRoutes = false;
  std::vector<CLinkState> links;  // in the order the kernel reported them

  bool Any() const { return bAddressesOrRoutes || !links.empty(); }
};

// Follows the machine's links, IPv4 addresses and IPv4 routes as they change,
// without asking every few seconds, and wakes the window thread when news
// wait.
class INetworkWatch {
 public:
  virtual ~INetworkWatch() = default;
  // Starts watching: whenever news come while none wait, nMsg is posted to
  // the queue (wParam and lParam 0). False when the network cannot be
  // followed; nothing is posted then.
  virtual bool Start(IMessageQueue& queue, unsigned nMsg) = 0;
  // The news gathered since the last call; the next news post again.
  virtual CNetworkNews TakeNews() = 0;
  // Stops watching; returns once nothing more is posted.
  virtual void Stop() = 0;
};
