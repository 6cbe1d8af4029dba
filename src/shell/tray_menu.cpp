/*
 * Lists the tray menu in display order. The four session items start disabled and must be enabled
 * by command id before use; the three settings items carry two more values than the plain
 * commands.
 */
#include "shell/tray_menu.h"

#include "platform/resource_ids.h"

CTrayMenu LoadTrayMenu() {
  return CTrayMenu({
      {ID_TRAY_SELF_SERVICE, "Self-service", false},
      {ID_TRAY_ONLINE_STATUS, "Online status", false},
      {IDC_LOGOUT, "Logout", false},
      {IDC_LOGIN, "Login", false},
      {ID_TRAY_RECONNECT, "Reconnect automatically", true, true, false},
      {ID_TRAY_NOTIFICATIONS, "Desktop notifications", true, true, false},
      {ID_TRAY_CLOSE_TO_TRAY, "Close to tray", true, true, false},
      {ID_TRAY_CLEAR_PASSWORD, "Clear password", true},
      {ID_TRAY_CHECK_UPDATE, "Check for updates", true},
      {ID_TRAY_ABOUT, "About", true},
      {ID_TRAY_EXIT, "Exit", true},
  });
}
