#pragma once

// Ids of the resources in res/: the dialogs' items, the tray menu's
// commands, the icon groups and the version. The window layer draws them,
// the session names them.

// Controls of the main window.
constexpr int IDC_SERVER_IP = 1000;
constexpr int IDC_USERNAME = 1001;
constexpr int IDC_PASSWORD = 1002;
constexpr int IDC_LOGIN = 1003;
constexpr int IDC_LOGOUT = 1004;
constexpr int IDC_DROP = 1005;
constexpr int IDC_SAVE_PASSWORD = 1006;
constexpr int IDC_TIME = 1007;  // also the status line while a login runs
constexpr int IDC_CHECKOUT = 1008;
constexpr int IDC_TRAFFIC = 1009;
constexpr int IDC_ONLINE_STATUS = 1010;
constexpr int IDC_VERSION = 1014;

// Tray menu commands besides IDC_LOGIN and IDC_LOGOUT.
constexpr int ID_TRAY_EXIT = 32771;
constexpr int ID_TRAY_SELF_SERVICE = 32772;
constexpr int ID_TRAY_ONLINE_STATUS = 32773;
constexpr int ID_TRAY_CLEAR_PASSWORD = 32774;
constexpr int ID_TRAY_CHECK_UPDATE = 32775;
constexpr int ID_TRAY_ABOUT = 32776;
// The automatic login's check item.
constexpr int ID_TRAY_RECONNECT = 32777;
// The check items of desktop notifications and of closing into the tray.
constexpr int ID_TRAY_NOTIFICATIONS = 32778;
constexpr int ID_TRAY_CLOSE_TO_TRAY = 32779;

// Icon groups.
constexpr int IDI_OFFLINE = 128;
constexpr int IDI_ONLINE = 130;

// The client's version number: the version label, the About dialog and the
// login form's field n.
constexpr int CLIENT_VERSION = 13;
