#pragma once

#include "platform/message_queue.h"
#include "platform/session_watch.h"

// Hands what the session watch finds to the window, as WM_SESSION_LOST
// posts; the window decides whether a session was there to lose.
class CSessionLossPoster : public ISessionWatchEvents {
 public:
  explicit CSessionLossPoster(IMessageQueue& queue) : m_queue(queue) {}

  void OnConnectivityLost() override;
  void OnResumed() override;

 private:
  IMessageQueue& m_queue;
};
