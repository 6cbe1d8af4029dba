/*
 * Keeps the tray's state as plain data: a tip held to its byte limit and a menu searched by
 * command id.
 */
#include "shell/tray_model.h"

#include "shell/resource_ids.h"

void CTrayIconRecord::SetTip(const std::string& strText) {
  // Cut on a character boundary so the tip stays valid UTF-8.
  size_t nLen = strText.size();
  if (nLen > kMaxTip) {
    // The byte at nLen is the first one dropped; while it continues a character, the cut moves
    // back. A three-byte character starting at offset 62 leaves a tip of 62 bytes.
    nLen = kMaxTip;
    while (nLen > 0 && (static_cast<unsigned char>(strText[nLen]) & 0xC0) == 0x80) --nLen;
  }
  strTip.assign(strText, 0, nLen);
}

CTrayMenu CTrayMenu::LoadDefault() {
  CTrayMenu menu;
  menu.m_items = {
      {ID_TRAY_SELF_SERVICE, "Self-service", false},
      {ID_TRAY_ONLINE_STATUS, "Online status", false},
      {IDC_LOGOUT, "Logout", false},
      {IDC_LOGIN, "Login", false},
      {ID_TRAY_CLEAR_PASSWORD, "Clear password", true},
      {ID_TRAY_CHECK_UPDATE, "Check for updates", true},
      {ID_TRAY_ABOUT, "About", true},
      {ID_TRAY_EXIT, "Exit", true},
  };
  return menu;
}

void CTrayMenu::EnableMenuItem(int nCommandId, bool bEnabled) {
  for (auto& item : m_items)
    if (item.nCommandId == nCommandId) item.bEnabled = bEnabled;
}

// The pointer leads into m_items, so it must not outlive the menu.
const CTrayMenuItem* CTrayMenu::Find(int nCommandId) const {
  for (const auto& item : m_items)
    if (item.nCommandId == nCommandId) return &item;
  return nullptr;
}
