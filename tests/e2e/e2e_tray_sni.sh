#!/usr/bin/env bash
# The tray where the panel speaks the StatusNotifierItem protocol: a stand-in
# watcher with a host on a session bus of the script's own, and the panel's
# side played over the bus. The item registers; its exported menu has the
# tray menu's entries, grayed and checked as the client's state says, before
# and after a login; choosing entries over the bus logs out and in, a grayed
# one does nothing; Activate shows the window that the login hid; the
# watcher going hides nothing into nowhere. Then an XEmbed tray alone (the
# icon docks) and a watcher without a host and no tray (the window stays).
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer dbus-daemon
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || {
  echo "SKIP: python3-dbus or python3-gi is not installed"
  exit 77
}
source "$E2E_SOURCE_DIR/tests/support/dbus/session_bus_lib.sh"

client_log() { cat "$E2E_TMP/client-$1.out"; }
client_says() { grep -qF "$2" "$E2E_TMP/client-$1.out"; }
# client_says_line_times TAG LINE N: the client's log has a line ending in LINE N times or more.
client_says_line_times() { [ "$(grep -c -- "$2\$" "$E2E_TMP/client-$1.out")" -ge "$3" ]; }
has_item() { status_notifier_host item >/dev/null 2>&1; }
layout_is() { [ "$(status_notifier_host layout 2>/dev/null)" = "$1" ]; }
tip_is() { [ "$(status_notifier_host tip 2>/dev/null)" = "$1" ]; }

# The tray menu, entry by entry: LABEL|ENABLED|TOGGLE-TYPE|TOGGLE-STATE.
menu_with() {
  local session=$1 login=$2 reconnect=$3
  printf '%s\n' "Self-service|$session|-|-1" "Online status|$session|-|-1" \
    "Logout|$session|-|-1" "Login|$login|-|-1" \
    "Reconnect automatically|enabled|checkmark|$reconnect" \
    "Desktop notifications|enabled|checkmark|0" "Close to tray|enabled|checkmark|0" \
    "Clear password|enabled|-|-1" "Check for updates|enabled|-|-1" "About|enabled|-|-1" \
    "Exit|enabled|-|-1"
}
START_MENU=$(menu_with grayed grayed 0)
ONLINE_MENU=$(menu_with enabled grayed 0)
OFFLINE_MENU=$(menu_with grayed enabled 0)

# expect_layout WHAT MENU: the exported menu becomes MENU.
expect_layout() {
  e2e_wait_until 20 layout_is "$2" ||
    e2e_fail "$1: the exported menu is"$'\n'"$(status_notifier_host layout 2>&1)"$'\n'"not"$'\n'"$2"
}

e2e_start_xvfb
e2e_start_sim 127.0.71.3
e2e_prepare_client_env
session_bus_start "$E2E_TMP"
E2E_PIDS+=("$SESSION_BUS_PID")
status_notifier_watcher_start "$E2E_TMP" --host
E2E_PIDS+=("$WATCHER_PID")
watcher=$WATCHER_PID

e2e_start_client sni
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_wait_until 20 has_item || e2e_fail "no item registered with the watcher: $(client_log sni)"
e2e_wait_until 20 client_says sni "tray: the desktop shows the item" ||
  e2e_fail "the client does not know its item is shown"
client_says sni "tray: a StatusNotifierItem" || e2e_fail "the tray is not the watcher's"
[ -n "$(status_notifier_host icon)" ] || e2e_fail "the item has no icon"
e2e_wait_until 20 tip_is "Quorvel, Not connected." || e2e_fail "tip at start: $(status_notifier_host tip)"
expect_layout "at start" "$START_MENU"

# A grayed entry chosen over the bus does nothing: Logout asks no question.
# The About chosen after it comes behind it through the same queue, so once
# its box is up the Logout has been dealt with.
status_notifier_host click Logout
status_notifier_host click About
e2e_wait_until 20 e2e_has_window "关于 quorvel" || e2e_fail "About over the bus opened nothing"
! e2e_has_window Notes || e2e_fail "a grayed Logout chosen over the bus asked to log out"
timeout 10 xdotool windowfocus --sync "$(e2e_visible_windows "关于 quorvel" | head -n 1)" key Return
e2e_wait_until 20 eval '! e2e_has_window "关于 quorvel"' || e2e_fail "the About box did not close"

e2e_login_and_hide "$win"
expect_layout "online" "$ONLINE_MENU"
e2e_wait_until 20 tip_is "Quorvel Client,Connected." || e2e_fail "tip online: $(status_notifier_host tip)"

status_notifier_host activate
win=$(e2e_find_main_window) || e2e_fail "Activate did not show the window"

# Logout over the bus, as from the popped menu: the question, then the portal's logout.
status_notifier_host click Logout
e2e_answer_box Notes Return
e2e_wait_until 20 e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "the portal received no logout"
expect_layout "after the logout" "$OFFLINE_MENU"
e2e_wait_until 20 tip_is "Quorvel Client,Not connected." || e2e_fail "tip offline: $(status_notifier_host tip)"

# Login over the bus, with what the window holds.
logins=$(e2e_sim_count login "user=\"$E2E_USER\"")
onlines=$(e2e_online_count)
status_notifier_host click Login
e2e_wait_until 20 e2e_sim_count_above "$logins" login "user=\"$E2E_USER\"" ||
  e2e_fail "Login over the bus reached no portal"
e2e_wait_until 20 e2e_online_count_above "$onlines" || e2e_fail "Login over the bus went not online"
e2e_wait_until 20 e2e_is_unmapped "$win" || e2e_fail "the login over the bus did not hide the window"
expect_layout "online again" "$ONLINE_MENU"

# The check item turns the setting, and a start with --reconnect is seen
# when the panel opens the menu next.
status_notifier_host click "Reconnect automatically"
expect_layout "reconnect ticked" "$(menu_with enabled grayed 1)"
"$E2E_CLIENT" --reconnect=off >"$E2E_TMP/reconnect-off.out" 2>&1 || e2e_fail "--reconnect=off failed"
expect_layout "reconnect turned off by a start" "$ONLINE_MENU"

# The panel goes: the hidden window comes back, since nothing else would.
kill "$watcher"
e2e_wait_until 20 e2e_has_exited "$watcher" || e2e_fail "the watcher did not end"
win=$(e2e_find_main_window) || e2e_fail "the window stayed hidden when the panel went"
client_says sni "tray: the desktop shows the item no more" || e2e_fail "the item's end went unseen"
# It comes back, and the item with it.
status_notifier_watcher_start "$E2E_TMP" --host
E2E_PIDS+=("$WATCHER_PID")
e2e_wait_until 20 has_item || e2e_fail "the item did not register with the new watcher"
e2e_wait_until 20 client_says_line_times sni "tray: the desktop shows the item" 2 ||
  e2e_fail "the client does not know its item is shown again"
expect_layout "with the new watcher" "$ONLINE_MENU"

kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"
kill "$WATCHER_PID"

# An XEmbed tray alone, no watcher on the bus: the icon docks there.
kill "${E2E_PIDS[0]}" 2>/dev/null || true
e2e_wait_until 10 e2e_has_exited "${E2E_PIDS[0]}" || e2e_fail "the first X server did not end"
e2e_start_xvfb
xembed_display=${E2E_PIDS[-1]}
e2e_start_tray_host
trayer=${E2E_PIDS[-1]}
e2e_start_client xembed
client=$E2E_STARTED_PID
e2e_find_main_window >/dev/null || e2e_fail "with XEmbed the main window did not appear"
e2e_wait_until 20 e2e_tray_icon >/dev/null || e2e_fail "no tray icon docked in the XEmbed tray"
client_says xembed "tray: an XEmbed icon" || e2e_fail "the tray is not XEmbed: $(client_log xembed)"
! has_item || e2e_fail "an item registered with no watcher there"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"

# A watcher without a host and no XEmbed tray: nothing shows an icon, so the
# login leaves the window on the screen.
kill "$trayer" "$xembed_display" 2>/dev/null || true
e2e_wait_until 10 e2e_has_exited "$xembed_display" || e2e_fail "the second X server did not end"
e2e_start_xvfb
status_notifier_watcher_start "$E2E_TMP"
E2E_PIDS+=("$WATCHER_PID")
e2e_start_client no-host
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "without a host the main window did not appear"
onlines=$(e2e_online_count)
e2e_type_login "$win"
xdotool key Return
e2e_wait_until 20 e2e_online_count_above "$onlines" || e2e_fail "without a host the client did not go online"
e2e_is_mapped "$win" || e2e_fail "without a host the window hid after the login"
echo "PASS"
