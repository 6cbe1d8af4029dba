#pragma once

#include <string>

// What the desktop's notification server reports back. Calls arrive on a
// thread of the notifications' own, from Start until Stop returns.
class INotificationEvents {
 public:
  virtual ~INotificationEvents() = default;
  // The user invoked the default action of a notification shown with one.
  virtual void OnNotificationActivated() = 0;
  // The server refused a notification or did not answer: strText (as it
  // was given, joined texts included) is not on the screen, and would
  // have had the default action with bDefaultAction.
  virtual void OnNotificationFailed(const std::string& strText, bool bDefaultAction) = 0;
};

// The desktop's own notifications. No call waits for the server: Show and
// AddToNewest hand their work to the notifications' thread and return.
class INotifications {
 public:
  virtual ~INotifications() = default;
  virtual void Start(INotificationEvents& events) = 0;
  // Returns once no event can arrive any more.
  virtual void Stop() = 0;
  // A notification server is there to show a notification now.
  virtual bool IsAvailable() = 0;
  // A new notification with strText (UTF-8, lines broken by LF) as its
  // body; with bDefaultAction, invoking it is reported.
  virtual void Show(const std::string& strText, bool bDefaultAction) = 0;
  // Adds strText on a line of its own to the newest notification, which is
  // shown again in its place, while it stands (not closed, by the user or
  // the server); bDefaultAction gives it the default action. False when
  // none stands: nothing changed then.
  virtual bool AddToNewest(const std::string& strText, bool bDefaultAction) = 0;
};
