#!/usr/bin/env bash
# The tray icon under a real tray host (trayer): it docks in the panel once,
# hovering shows its tip and a right click its menu (offline and online; the
# pictures are kept in the artifacts), a left click brings back the window
# hidden by a login. Then a desktop without any tray: the client still starts,
# a login leaves its window on the screen, and a second start brings it to
# the front.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer import

no_popups() { [ -z "$(e2e_popups)" ]; }
new_popups() { comm -13 <(echo "$1" | sort) <(e2e_popups | sort); }
has_new_popup() { [ -n "$(new_popups "$1")" ]; }

# capture_popup tip|menu NAME ACTION...: runs ACTION, waits for the tip or
# menu it pops up, keeps its picture as NAME.png and closes it again: a menu
# with Escape, a tip by moving the pointer away (an Escape would reach the
# main window and close the client).
capture_popup() {
  local kind=$1 name=$2 before popup
  shift 2
  xdotool mousemove 0 400 # away from the icon: no tip is up (--sync would wait when already there)
  e2e_wait_until 10 no_popups || e2e_fail "a popup stays up"
  before=$(e2e_popups)
  "$@"
  e2e_wait_until 10 has_new_popup "$before" || e2e_fail "$name: nothing popped up"
  popup=$(new_popups "$before" | head -n 1)
  if [ "$kind" = tip ]; then
    e2e_is_tip "$popup" || e2e_fail "$name: what popped up is no tip: $(xprop -id "$popup")"
  else
    e2e_is_menu "$popup" || e2e_fail "$name: what popped up is no menu: $(xprop -id "$popup")"
  fi
  sleep 0.5 # let it paint
  e2e_screenshot "$popup" "$name.png"
  [ "$kind" = tip ] || xdotool key Escape
  xdotool mousemove 0 400
  e2e_wait_until 10 e2e_is_unmapped "$popup" || e2e_fail "$name: the popup did not close"
}

point_at_icon() { e2e_point_at "$icon"; }
hover_icon() {
  point_at_icon
  xdotool mousemove_relative --sync 1 1
}
right_click_icon() { point_at_icon && xdotool click 3; }
left_click_icon() { point_at_icon && xdotool click 1; }

e2e_start_xvfb
e2e_start_tray_host
e2e_start_sim 127.0.71.2
e2e_prepare_client_env

# With a tray host.
e2e_start_client tray
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_wait_until 20 e2e_tray_icon >/dev/null || e2e_fail "no tray icon docked in the tray host"
[ "$(e2e_tray_icon | wc -l)" -eq 1 ] || e2e_fail "more than one tray icon"
icon=$(e2e_tray_icon)

capture_popup tip tray-tip-offline hover_icon
capture_popup menu tray-menu-offline right_click_icon

e2e_login_and_hide "$win"
# As for the tip below: the pointer comes a second after the window hid, as a
# user's would (under heavy load a right click right behind the hiding has
# twice shown no menu).
sleep 1
capture_popup menu tray-menu-online right_click_icon
left_click_icon
win=$(e2e_find_main_window) || e2e_fail "a left click on the tray icon did not show the window"
capture_popup tip tray-tip-online hover_icon

# The tip is most needed while the client lives in the tray alone: log out
# (Logout button, Yes) and in again, and ask for the tip with the window hidden.
win=$(e2e_find_main_window) || e2e_fail "the main window is gone"
e2e_click_control "$win" 163 106
e2e_answer_box Notes Return
e2e_wait_until 20 e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "the portal received no logout"
win=$(e2e_find_main_window) || e2e_fail "the main window is gone after the logout"
e2e_login_and_hide "$win" typed
# Qt takes the window that just hid for the active one a moment longer, and
# a tip that starts waking up across that change is dropped (no hover within
# about 0.3 s of the hiding showed one): the pointer comes a second later, as
# a user's would.
sleep 1
capture_popup tip tray-tip-online-hidden hover_icon

kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"

# Without a tray host: a fresh X server with nothing but the client.
kill "${E2E_PIDS[0]}" "${E2E_PIDS[1]}" 2>/dev/null || true
e2e_wait_until 10 e2e_has_exited "${E2E_PIDS[0]}" || e2e_fail "the first X server did not end"
e2e_start_xvfb
e2e_start_client no-tray
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "without a tray the main window did not appear"
# Without a tray the login does not hide the window: nothing would bring it back.
onlines=$(e2e_online_count)
e2e_type_login "$win"
xdotool key Return
e2e_wait_until 20 e2e_online_count_above "$onlines" || e2e_fail "without a tray the client did not go online"
e2e_is_mapped "$win" || e2e_fail "without a tray the window hid after the login"
e2e_is_running "$client" || e2e_fail "without a tray the client ended after the login"
e2e_start_client no-tray-second
e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "the second start did not end"
e2e_find_main_window >/dev/null || e2e_fail "without a tray a second start left no window"
echo "PASS"
