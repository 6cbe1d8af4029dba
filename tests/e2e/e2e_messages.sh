#!/usr/bin/env bash
# The portal pushes "0&timeout_error" to a logged-in client: the popup comes
# up whole at its place (screen width - 370, height - 290) with the two
# lines, the client logs the session out and goes offline, and Close (Enter)
# shows the main window. Offline, Escape then ends the client without a
# second logout, a popup standing.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer import curl

SCREEN_WIDTH=1024
SCREEN_HEIGHT=768
# The popup fades in over this long as it is shown.
FADE_IN_SECONDS=$(e2e_code_seconds platform/qt/message_dlg.h FADE_IN_MS)

e2e_start_xvfb
# The login hides the window into the tray only where a tray shows it.
e2e_start_tray_host
e2e_start_sim 127.0.75.1
e2e_prepare_client_env

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_login_and_hide "$win"

curl -sf "http://$E2E_SERVER:$E2E_WEB_PORT/sim/push?to=127.0.0.1&kind=0&text=timeout_error" \
  >/dev/null || e2e_fail "the simulator did not push the message"
e2e_wait_until 20 e2e_has_window Message || e2e_fail "no message popup appeared"
popup=$(e2e_visible_windows Message | head -n 1)

# Its place and size: the top-left corner as fixed, the whole popup on the
# screen.
read -r x y width height < <(xwininfo -id "$popup" |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
       /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
[ "$x" -eq $((SCREEN_WIDTH - 370)) ] && [ "$y" -eq $((SCREEN_HEIGHT - 290)) ] ||
  e2e_fail "the popup stands at $x,$y"
[ $((x + width)) -le "$SCREEN_WIDTH" ] && [ $((y + height)) -le "$SCREEN_HEIGHT" ] ||
  e2e_fail "the popup (${width}x$height at $x,$y) does not fit on the screen"

# A tool window of the main window's (no taskbar entry), above the others:
# a toolbar to the window managers that know one (they offer it no
# minimise), else a utility window.
props=$(xprop -id "$popup" _NET_WM_WINDOW_TYPE _NET_WM_STATE WM_TRANSIENT_FOR)
grep -q "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_TOOLBAR, _NET_WM_WINDOW_TYPE_UTILITY" \
  <<<"$props" &&
  grep -q "_NET_WM_STATE_ABOVE" <<<"$props" &&
  grep -qi "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$win")" <<<"$props" ||
  e2e_fail "the popup is no utility window above the others, owned by the main window: $props"
# The picture once the fade-in has ended: the opacity that Qt sets on the
# window is whole (0xffffffff).
opaque() { xprop -id "$popup" _NET_WM_WINDOW_OPACITY | grep -q "= 4294967295$"; }
e2e_wait_until "$((FADE_IN_SECONDS + 5))" opaque ||
  e2e_fail "the popup did not fade in: $(xprop -id "$popup" _NET_WM_WINDOW_OPACITY)"
e2e_screenshot "$popup" message-popup.png
mkdir -p "$E2E_ARTIFACTS"
import -window root "$E2E_ARTIFACTS/message-popup-screen.png"
e2e_is_unmapped "$win" || e2e_fail "the main window came back before Close"

# Close has the focus: Enter presses it, and the main window comes back.
xdotool windowfocus --sync "$popup" key Return
e2e_wait_until 20 e2e_is_mapped "$win" || e2e_fail "Close did not show the main window"
e2e_wait_until 10 eval '! e2e_has_window Message' || e2e_fail "the popup stayed after Close"
sleep 0.5
e2e_screenshot "$win" main-window-after-message.png

# The message ended the session at the portal too, and took the client
# offline: the end sends no logout. A popup still standing does not keep
# the client from ending.
e2e_wait_until 10 eval '[ "$(e2e_sim_count logout)" -eq 1 ]' ||
  e2e_fail "the message did not log the session out: $(e2e_sim_count logout) logouts"
curl -sf "http://$E2E_SERVER:$E2E_WEB_PORT/sim/push?to=127.0.0.1&kind=2&text=bye" >/dev/null ||
  e2e_fail "the simulator did not push the second message"
e2e_wait_until 20 e2e_has_window Message || e2e_fail "no second popup appeared"
xdotool windowfocus --sync "$win" key Escape
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end after Escape"
[ "$(e2e_sim_count logout)" -eq 1 ] || e2e_fail "the client was still online: it logged out"
echo "PASS"
