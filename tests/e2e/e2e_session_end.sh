#!/usr/bin/env bash
# The end of the user's log-on reaches an online client as SIGTERM: the
# client logs the session out with the portal and ends.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer

e2e_start_xvfb
# The login hides the window into the tray only where a tray shows it.
e2e_start_tray_host
e2e_start_sim 127.0.71.3
e2e_prepare_client_env

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_login_and_hide "$win"
[ "$(e2e_sim_count logout)" -eq 0 ] || e2e_fail "a logout was sent before SIGTERM"

kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end after SIGTERM"
e2e_wait_until 10 e2e_sim_has logout "uid=\"$E2E_UID\"" ||
  e2e_fail "the portal received no logout with uid $E2E_UID"
echo "PASS (client status $E2E_EXIT_STATUS)"
