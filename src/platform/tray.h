#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The tray icon as the shell is told about it.
struct CTrayIconRecord {
  static constexpr int ID = 128;
  static constexpr size_t MAX_TIP = 63;

  int nIconGroup = 128;  // IDI_OFFLINE or IDI_ONLINE
  std::string strTip;    // at most MAX_TIP bytes

  // Cut on a character boundary, so the tip stays valid UTF-8.
  void SetTip(const std::string& strText) {
    size_t nLen = strText.size();
    if (nLen > MAX_TIP) {
      nLen = MAX_TIP;
      while (nLen > 0 && (static_cast<unsigned char>(strText[nLen]) & 0xC0) == 0x80) --nLen;
    }
    strTip.assign(strText, 0, nLen);
  }
};

struct CTrayMenuItem {
  int nCommandId;
  std::string strText;
  bool bEnabled;  // false: grayed and disabled
  bool bCheckable = false;
  bool bChecked = false;
};

// The tray popup menu, in display order.
class CTrayMenu {
 public:
  CTrayMenu() = default;
  explicit CTrayMenu(std::vector<CTrayMenuItem> items) : m_items(std::move(items)) {}

  void EnableMenuItem(int nCommandId, bool bEnabled) {
    for (auto& item : m_items)
      if (item.nCommandId == nCommandId) item.bEnabled = bEnabled;
  }
  void SetMenuItemText(int nCommandId, const std::string& strText) {
    for (auto& item : m_items)
      if (item.nCommandId == nCommandId) item.strText = strText;
  }
  void CheckMenuItem(int nCommandId, bool bChecked) {
    for (auto& item : m_items)
      if (item.nCommandId == nCommandId) item.bChecked = bChecked;
  }
  // nullptr when no item carries the command id.
  const CTrayMenuItem* Find(int nCommandId) const {
    for (const auto& item : m_items)
      if (item.nCommandId == nCommandId) return &item;
    return nullptr;
  }
  const std::vector<CTrayMenuItem>& Items() const { return m_items; }

 private:
  std::vector<CTrayMenuItem> m_items;
};
