#pragma once

#include <string>

#include "platform/notifications.h"
#include "platform/window.h"
#include "shell/popup_coalescer.h"

// The window's message popups, each new one with the chime.
class CPopupDisplay : public IMessageDisplay {
 public:
  explicit CPopupDisplay(IWindow& window) : m_window(window) {}
  void Open(const std::string& strText, bool bRestoreMain) override;
  bool AddToNewest(const std::string& strText, bool bRestoreMain) override;

 private:
  IWindow& m_window;
};

// The desktop's notifications, without a chime of ours: the notification
// server plays its own sound. A message that brings the main window back
// carries the default action.
class CNotificationDisplay : public IMessageDisplay {
 public:
  explicit CNotificationDisplay(INotifications& notifications) : m_notifications(notifications) {}
  void Open(const std::string& strText, bool bRestoreMain) override;
  bool AddToNewest(const std::string& strText, bool bRestoreMain) override;

 private:
  INotifications& m_notifications;
};

// A message's text as a notification's body: the portal's CR LF line
// breaks as LF.
std::string NotificationText(const std::string& strText);
