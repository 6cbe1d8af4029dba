/*
 * One mutex orders stop and registration: Request either shuts down the attached socket or makes a
 * later Attach fail.
 */
#include "messages/listener_stop.h"

bool CListenerStop::Attach(IUdpSocket& socket) {
  std::lock_guard lock(m_mutex);
  if (m_bRequested) return false;
  m_pSocket = &socket;
  return true;
}

void CListenerStop::Detach() {
  std::lock_guard lock(m_mutex);
  m_pSocket = nullptr;
}

void CListenerStop::Request() {
  std::lock_guard lock(m_mutex);
  m_bRequested = true;
  // Under the lock, so Detach cannot return during this call.
  if (m_pSocket) m_pSocket->Shutdown();
}

bool CListenerStop::IsRequested() const {
  std::lock_guard lock(m_mutex);
  return m_bRequested;
}
