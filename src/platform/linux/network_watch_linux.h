#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/netlink_events.h"
#include "platform/network_watch.h"

// The network watch on rtnetlink: a thread that sleeps in poll() on the
// event subscription and a stop descriptor, and gathers what it reads.
class CLinuxNetworkWatch : public INetworkWatch {
 public:
  CLinuxNetworkWatch() = default;
  ~CLinuxNetworkWatch() override;
  CLinuxNetworkWatch(const CLinuxNetworkWatch&) = delete;
  CLinuxNetworkWatch& operator=(const CLinuxNetworkWatch&) = delete;

  bool Start(IMessageQueue& queue, unsigned nMsg) override;
  CNetworkNews TakeNews() override;
  void Stop() override;

 private:
  void Run(IMessageQueue& queue, unsigned nMsg);
  // Adds what the kernel said to the news; true when the window must be woken.
  bool Gather(const CNetworkChanges& changes);

  std::unique_ptr<CNetlinkEvents> m_pEvents;
  int m_nStopFd = -1;  // an eventfd; readable once Stop is asked
  std::thread m_thread;

  std::mutex m_mutex;
  CNetworkNews m_news;    // under the mutex
  bool m_bWoken = false;  // under the mutex: a post waits to be answered by TakeNews
};
