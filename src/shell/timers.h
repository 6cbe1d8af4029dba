#pragma once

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

// The next try of an automatic login; one-shot, its delay in the policy.
constexpr unsigned TIMER_RECONNECT = 6;
