#pragma once

// Window messages, as the Windows design numbers them.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_SESSION_STATE = WM_USER + 100;  // posted; wParam 0 offline, 1 online
constexpr unsigned WM_TRAY_NOTIFY = WM_USER + 101;    // lParam: the mouse message
constexpr unsigned WM_SHOW_MESSAGE = WM_USER + 102;   // sent; wParam kind, lParam const char*

// Mouse messages that the tray reports in WM_TRAY_NOTIFY.
constexpr int WM_LBUTTONDOWN = 513;
constexpr int WM_RBUTTONDOWN = 516;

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

// Icon groups.
constexpr int IDI_OFFLINE = 128;
constexpr int IDI_ONLINE = 130;

// Timers of the main window.
constexpr unsigned TIMER_HEARTBEAT = 1;
constexpr unsigned TIMER_ENFORCE = 2;
constexpr unsigned TIMER_ARP = 3;
constexpr unsigned TIMER_POPUP_DELAY = 4;
constexpr unsigned TIMER_POPUP_TAIL = 5;

constexpr unsigned HEARTBEAT_PERIOD_MS = 180000;
constexpr unsigned ENFORCE_PERIOD_MS = 10000;
constexpr unsigned ARP_PERIOD_MS = 10000;
constexpr unsigned POPUP_DELAY_MS = 3000;
constexpr unsigned POPUP_TAIL_MS = 600;

constexpr int CLIENT_VERSION = 13;
