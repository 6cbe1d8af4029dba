#pragma once

#include <cstdint>

// Window messages, as the Windows design numbers them. The queue carries
// them between the window layer and the session.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_SESSION_STATE = WM_USER + 100;  // posted; wParam 0 offline, 1 online
constexpr unsigned WM_TRAY_NOTIFY = WM_USER + 101;    // lParam: the mouse message
constexpr unsigned WM_SHOW_MESSAGE = WM_USER + 102;   // sent; wParam kind, lParam the text
// Posted when the desktop is about to draw the published tray menu.
constexpr unsigned WM_TRAY_MENU_OPENING = WM_USER + 116;

// WM_CLOSE's wParam: 0 when the program closes itself (Exit, a failure),
// CLOSE_FROM_WINDOW for the window's close box and Escape. A window
// procedure that answers CLOSE_KEPT to the latter keeps the program
// running; any other answer lets the close go on.
constexpr uintptr_t CLOSE_FROM_WINDOW = 1;
constexpr intptr_t CLOSE_KEPT = 1;

// Mouse messages that the tray reports in WM_TRAY_NOTIFY.
constexpr int WM_LBUTTONDOWN = 513;
constexpr int WM_RBUTTONDOWN = 516;
