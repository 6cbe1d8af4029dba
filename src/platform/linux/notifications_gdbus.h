#pragma once

#include <memory>

#include "platform/notifications.h"

// How long the notifications' thread waits for the server to answer one
// notification before it counts as failed.
inline constexpr int NOTIFY_TIMEOUT_MS = 10000;

// The desktop's notifications (org.freedesktop.Notifications on the session
// bus) through GDBus, on a private connection with a thread and main context
// of its own: the caller's thread never waits for the bus. The server is
// known once it appears on the bus (a server that the bus can start is
// started); its "body-markup" capability makes bodies escaped. Every
// notification has the app name and summary "Quorvel".
class CGdbusNotifications : public INotifications {
 public:
  CGdbusNotifications();
  ~CGdbusNotifications() override;
  CGdbusNotifications(const CGdbusNotifications&) = delete;
  CGdbusNotifications& operator=(const CGdbusNotifications&) = delete;

  void Start(INotificationEvents& events) override;
  void Stop() override;
  bool IsAvailable() override;
  void Show(const std::string& strText, bool bDefaultAction) override;
  bool AddToNewest(const std::string& strText, bool bDefaultAction) override;

 private:
  // GLib stays out of this header: Qt's keywords clash with its names.
  class CLoop;
  std::unique_ptr<CLoop> m_pLoop;
};

// strText escaped for a body that the server reads as markup.
std::string NotificationMarkup(const std::string& strText);
