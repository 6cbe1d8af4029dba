#pragma once

#include <string>
#include <vector>

// The tray icon as the shell is told about it.
struct CTrayIconRecord {
  static constexpr int kId = 128;
  static constexpr size_t kMaxTip = 63;

  int nIconGroup = 128;  // IDI_OFFLINE or IDI_ONLINE
  std::string strTip;    // at most kMaxTip bytes

  void SetTip(const std::string& strText);
};

struct CTrayMenuItem {
  int nCommandId;
  std::string strText;
  bool bEnabled;  // false: grayed and disabled
};

// The tray popup menu, in display order.
class CTrayMenu {
 public:
  // Menu 129 as the resources define it.
  static CTrayMenu LoadDefault();

  void EnableMenuItem(int nCommandId, bool bEnabled);
  // nullptr when no item carries the command id.
  const CTrayMenuItem* Find(int nCommandId) const;
  const std::vector<CTrayMenuItem>& Items() const { return m_items; }

 private:
  std::vector<CTrayMenuItem> m_items;
};
