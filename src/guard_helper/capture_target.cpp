#include "guard_helper/capture_target.h"

void CCaptureTarget::Set(int nIfIndex) {
  std::lock_guard lock(m_mutex);
  if (m_state.nIfIndex == nIfIndex) return;
  m_state.nIfIndex = nIfIndex;
  m_bChanged = true;
  m_cvChanged.notify_all();
}

void CCaptureTarget::Stop() {
  std::lock_guard lock(m_mutex);
  m_state.bStop = true;
  m_bChanged = true;
  m_cvChanged.notify_all();
}

CCaptureTarget::CState CCaptureTarget::Take() {
  std::lock_guard lock(m_mutex);
  m_bChanged = false;
  return m_state;
}

CCaptureTarget::CState CCaptureTarget::WaitForChange() {
  std::unique_lock lock(m_mutex);
  m_cvChanged.wait(lock, [this] { return m_bChanged.load(); });
  m_bChanged = false;
  return m_state;
}
