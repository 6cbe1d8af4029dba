#include "shell/popup_coalescer.h"

#include <algorithm>

void CPopupCoalescer::Show(IMessageDisplay& display, int64_t nNow, const std::string& strText,
                           bool bRestoreMain) {
  if (nNow > m_nSecond) {
    // A second's worth per second gone by; a clock set back refills nothing.
    const int64_t nElapsed = m_nSecond == INT64_MIN ? POPUP_BURST : nNow - m_nSecond;
    m_nNewPopups = static_cast<int>(std::min<int64_t>(POPUP_BURST, m_nNewPopups + nElapsed));
  }
  m_nSecond = nNow;
  if (m_nNewPopups == 0) {
    const bool bFits = m_nAddedText + strText.size() <= MAX_ADDED_POPUP_TEXT;
    if (display.AddToNewest(bFits ? strText : std::string(), bRestoreMain)) {
      if (bFits) m_nAddedText += strText.size();
      return;
    }
    // The user closed the newest popup: it is the user's pace, not the
    // flood's, that opens this one.
  } else {
    --m_nNewPopups;
  }
  display.Open(strText, bRestoreMain);
  m_nAddedText = 0;
}
