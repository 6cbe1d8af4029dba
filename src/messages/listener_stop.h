#pragma once

#include <mutex>

#include "platform/udp_socket.h"

// Ends a message listener from another thread, also one blocked in its
// receive: the listener registers its socket here for as long as it uses it.
class CListenerStop {
 public:
  // False when the stop came first; the listener then ends at once.
  bool Attach(IUdpSocket& socket);
  // Before the socket goes away.
  void Detach();
  // Wakes the listener and makes it end; safe before, during and after its run.
  void Request();
  bool IsRequested() const;

 private:
  mutable std::mutex m_mutex;
  IUdpSocket* m_pSocket = nullptr;
  bool m_bRequested = false;
};
