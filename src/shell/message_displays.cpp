/*
 * Two ways to show a message behind one interface, as a window popup or as a desktop notification;
 * the notification path converts line breaks before both opening and adding.
 */
#include "shell/message_displays.h"

void CPopupDisplay::Open(const std::string& strText, bool bRestoreMain) {
  m_window.PlayChime();
  m_window.OpenMessagePopup(strText, bRestoreMain);
}

bool CPopupDisplay::AddToNewest(const std::string& strText, bool bRestoreMain) {
  return m_window.AddToMessagePopup(strText, bRestoreMain);
}

void CNotificationDisplay::Open(const std::string& strText, bool bRestoreMain) {
  m_notifications.Show(NotificationText(strText), bRestoreMain);
}

bool CNotificationDisplay::AddToNewest(const std::string& strText, bool bRestoreMain) {
  return m_notifications.AddToNewest(NotificationText(strText), bRestoreMain);
}

std::string NotificationText(const std::string& strText) {
  std::string strBody;
  strBody.reserve(strText.size());
  // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb"; a lone or final CR stays.
  for (size_t i = 0; i < strText.size(); ++i)
    if (strText[i] != '\r' || i + 1 >= strText.size() || strText[i + 1] != '\n')
      strBody += strText[i];
  return strBody;
}
