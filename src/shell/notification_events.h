#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_queue.h"
#include "platform/notifications.h"

// Turns what the notification server reports into posts of
// WM_NOTIFICATION_EVENT; the texts of notifications that failed wait here
// until the window takes them for popups.
class CNotificationPoster : public INotificationEvents {
 public:
  explicit CNotificationPoster(IMessageQueue& queue) : m_queue(queue) {}

  void OnNotificationActivated() override;
  void OnNotificationFailed(const std::string& strText, bool bDefaultAction) override;

  // The failed texts so far, each with its default action, oldest first.
  std::vector<std::pair<std::string, bool>> TakeFailed();

 private:
  IMessageQueue& m_queue;
  std::mutex m_mutex;
  std::vector<std::pair<std::string, bool>> m_failed;  // under the mutex
};
