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
// A login that waits for the network gives up after this long.
constexpr unsigned TIMER_NETWORK_WAIT = 6;
constexpr unsigned NETWORK_WAIT_MS = 120000;
// The session's link without carrier for this long has gone. Shorter losses
// pass: a Wi-Fi roam or a renegotiating switch port drops the carrier for a
// second or two while the address and the portal's session stay.
constexpr unsigned TIMER_LINK_GRACE = 7;
constexpr unsigned LINK_CARRIER_GRACE_MS = 4000;
