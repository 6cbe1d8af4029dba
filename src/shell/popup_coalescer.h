#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window.h"

// A burst of new popups at most this long; beyond it one a second.
constexpr int POPUP_BURST = static_cast<int>(MAX_MESSAGE_POPUPS);
// The text that messages added to a popup may bring in all; beyond it they
// add nothing but their effect.
constexpr size_t MAX_ADDED_POPUP_TEXT = 16384;

// Where messages are shown: the window's popups or the desktop's
// notifications (shell/message_displays.h).
class IMessageDisplay {
 public:
  virtual ~IMessageDisplay() = default;
  // A new popup or notification with strText.
  virtual void Open(const std::string& strText, bool bRestoreMain) = 0;
  // strText added to the newest one while it stands; false when none does.
  virtual bool AddToNewest(const std::string& strText, bool bRestoreMain) = 0;
};

// Decides where a message is shown, so that a flood from the portal's
// address costs the desktop one popup (or notification) a second. Up to
// POPUP_BURST messages in a row open one of their own; beyond that each
// second's first message opens one and the later ones of that second are
// added to it. Window thread only.
class CPopupCoalescer {
 public:
  // Shows strText; nNow is the clock's second.
  void Show(IMessageDisplay& display, int64_t nNow, const std::string& strText, bool bRestoreMain);

 private:
  int m_nNewPopups = POPUP_BURST;  // that may open before the next second
  int64_t m_nSecond = INT64_MIN;   // of the last refill
  size_t m_nAddedText = 0;         // added to the newest popup so far
};
