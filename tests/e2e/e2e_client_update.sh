#!/usr/bin/env bash
# "Check for updates" from the tray of a logged-in client: No changes
# nothing; Yes stores the client's folder as "Download Directory", hands the
# download address to the desktop's browser (a stand-in that records its
# arguments) as one argument, and closes the client, which logs the session
# out on the way.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer
: "${QUORVEL_UPDATE_PATH:?the build setting of the download, as ctest sets it}"

e2e_start_xvfb
e2e_start_tray_host
e2e_start_sim 127.0.73.1
e2e_prepare_client_env
e2e_fake_browser

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_wait_until 20 e2e_tray_icon >/dev/null || e2e_fail "no tray icon docked in the tray host"
icon=$(e2e_tray_icon)
e2e_login_and_hide "$win"

# The tray menu online: Self-service, Online status, Logout, (Login grayed),
# Reconnect automatically, Desktop notifications, Close to tray, Clear
# password, Check for updates, ... The keyboard skips the grayed item.
choose_check_for_updates() {
  e2e_point_at "$icon"
  xdotool click 3
  e2e_wait_until 10 e2e_has_menu || e2e_fail "the tray menu did not open"
  xdotool key Down Down Down Down Down Down Down Down Return
}

choose_check_for_updates
e2e_answer_box Notes n
no_question() { ! e2e_has_window Notes; }
e2e_wait_until 10 no_question || e2e_fail "the question stayed up after No"
sleep 1
[ ! -s "$E2E_BROWSER_LOG" ] || e2e_fail "No still opened $(cat "$E2E_BROWSER_LOG")"
e2e_is_running "$client" || e2e_fail "No ended the client"

choose_check_for_updates
e2e_answer_box Notes Return
e2e_wait_exit "$client" 20 || e2e_fail "the update did not close the client"
mapfile -t call <"$E2E_BROWSER_LOG"
[ "${call[*]}" = "1 http://$E2E_SERVER$QUORVEL_UPDATE_PATH" ] ||
  e2e_fail "the browser got: ${call[*]}"
e2e_wait_until 10 e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "no logout on the way out"
folder=$(dirname "$(readlink -f "$E2E_CLIENT")")
grep -qxF "Download Directory=$folder" "$XDG_CONFIG_HOME/quorvel/login.conf" ||
  e2e_fail "no Download Directory=$folder in the settings: $(cat "$XDG_CONFIG_HOME/quorvel/login.conf")"
echo "PASS"
