/*
 * Queues each failed notification's text under the mutex before posting, so the window that
 * handles the post finds the text there.
 */
#include "shell/notification_events.h"

#include "shell/client_dlg.h"

void CNotificationPoster::OnNotificationActivated() {
  m_queue.Post(WM_NOTIFICATION_EVENT, NOTIFICATION_ACTIVATED, 0);
}

void CNotificationPoster::OnNotificationFailed(const std::string& strText, bool bDefaultAction) {
  {
    std::lock_guard lock(m_mutex);
    m_failed.emplace_back(strText, bDefaultAction);
  }
  m_queue.Post(WM_NOTIFICATION_EVENT, NOTIFICATION_FAILED, 0);
}

std::vector<std::pair<std::string, bool>> CNotificationPoster::TakeFailed() {
  std::lock_guard lock(m_mutex);
  // Empties the list, so a later post may find nothing left.
  return std::exchange(m_failed, {});
}
