/*
 * Hands the latest interface, or a stop, to the capture thread; two changes before a take merge
 * into one.
 */
#include "guard_helper/capture_target.h"

void CCaptureTarget::Set(int nIfIndex) {
  std::lock_guard lock(m_mutex);
  if (m_state.nIfIndex == nIfIndex) return;
  m_state.nIfIndex = nIfIndex;
  MarkChanged();
}

void CCaptureTarget::Stop() {
  std::lock_guard lock(m_mutex);
  m_state.bStop = true;
  MarkChanged();
}

void CCaptureTarget::MarkChanged() {
  // The flag before the event, so that a wait that the event ends finds it.
  m_bChanged = true;
  m_wake.Set();
  m_cvChanged.notify_all();
}

CCaptureTarget::CState CCaptureTarget::Take() {
  std::lock_guard lock(m_mutex);
  // Cleared under the lock that guards the state, so a later Set raises both signals again and is
  // not lost.
  m_bChanged = false;
  m_wake.Clear();
  return m_state;
}

CCaptureTarget::CState CCaptureTarget::WaitForChange() {
  std::unique_lock lock(m_mutex);
  m_cvChanged.wait(lock, [this] { return m_bChanged.load(); });
  m_bChanged = false;
  m_wake.Clear();
  return m_state;
}
