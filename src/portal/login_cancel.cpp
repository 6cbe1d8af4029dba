/*
 * Lets a login attempt end once: the first exchange out of Running wins, cancel or conclusion.
 */
#include "portal/login_cancel.h"

#include <utility>

bool CLoginCancel::Cancel() {
  EState expected = EState::Running;
  if (!m_state.compare_exchange_strong(expected, EState::Cancelled))
    return expected == EState::Cancelled;
  // Held during the call, so SetWaker cannot return while the old waker still runs.
  std::lock_guard lock(m_wakerMutex);
  if (m_fnWake) m_fnWake();
  return true;
}

bool CLoginCancel::Conclude() {
  EState expected = EState::Running;
  return m_state.compare_exchange_strong(expected, EState::Concluded) ||
         expected == EState::Concluded;
}

void CLoginCancel::SetWaker(std::function<void()> fnWake) {
  std::lock_guard lock(m_wakerMutex);
  m_fnWake = std::move(fnWake);
}
