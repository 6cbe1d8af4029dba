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

// Decides where a message is shown, so that a flood from the portal's
// address costs the window one popup a second. Up to POPUP_BURST messages
// in a row open popups of their own (with the chime); beyond that each
// second's first message opens one and the later ones of that second are
// added to it. Window thread only.
class CPopupCoalescer {
 public:
  // Shows strText; nNow is the clock's second.
  void Show(IWindow& window, int64_t nNow, const std::string& strText, bool bRestoreMain);

 private:
  int m_nNewPopups = POPUP_BURST;  // that may open before the next second
  int64_t m_nSecond = INT64_MIN;   // of the last refill
  size_t m_nAddedText = 0;         // added to the newest popup so far
};
