#!/usr/bin/env bash
# A whole session as a keyboard user lives it: type server, user and
# password, Enter; the portal sees the login and the window hides; a second
# start brings it back and ends; the Logout button and its question log the
# session out; Escape ends the client without a further request.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer import

e2e_start_xvfb
# The login hides the window into the tray only where a tray shows it.
e2e_start_tray_host
e2e_start_sim 127.0.71.1
e2e_prepare_client_env

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"

e2e_type_login "$win"
e2e_screenshot "$win" main-window-offline.png
xdotool key Return
e2e_wait_until 20 e2e_sim_has login "user=\"$E2E_USER\"" || e2e_fail "the portal received no login"
e2e_wait_until 20 e2e_is_unmapped "$win" || e2e_fail "the main window did not hide after the login"
e2e_is_running "$client" || e2e_fail "the client ended after the login"

# A second start shows the running window and ends by itself.
e2e_start_client second
second=$E2E_STARTED_PID
e2e_wait_exit "$second" 20 || e2e_fail "the second start did not end"
[ "$E2E_EXIT_STATUS" -eq 0 ] || e2e_fail "the second start ended with status $E2E_EXIT_STATUS"
win=$(e2e_find_main_window) || e2e_fail "the second start did not bring the window back"
[ "$(e2e_visible_windows Quorvel | wc -l)" -eq 1 ] || e2e_fail "more than one Quorvel window is shown"
sleep 1 # let the account figures arrive before the picture
e2e_screenshot "$win" main-window-online.png

# Logout button (142, 98, 43 x 17 dialog units), then Yes to its question.
[ "$(e2e_sim_count logout)" -eq 0 ] || e2e_fail "a logout was sent before the Logout button"
e2e_click_control "$win" 163 106
e2e_answer_box Notes Return
e2e_wait_until 20 e2e_sim_has logout "uid=\"$E2E_UID\"" ||
  e2e_fail "the portal received no logout with uid $E2E_UID"

# Escape closes the window; offline, the client sends nothing more.
xdotool windowfocus --sync "$win" key Escape
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end after Escape"
[ "$E2E_EXIT_STATUS" -eq 0 ] || e2e_fail "the client ended with status $E2E_EXIT_STATUS"
[ "$(e2e_sim_count login)" -eq 1 ] || e2e_fail "expected one login, the portal saw $(e2e_sim_count login)"
[ "$(e2e_sim_count logout)" -eq 1 ] ||
  e2e_fail "expected one logout, the portal saw $(e2e_sim_count logout)"
echo "PASS"
