#!/usr/bin/env bash
# Ending the client while its login is on its way: the portal answers late,
# the login that completes then logs its session out, and a new start works
# at once instead of finding the old one still holding its place.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop

e2e_start_xvfb
e2e_start_sim 127.0.71.5 --login-delay 3000
e2e_prepare_client_env

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_type_login "$win"
xdotool key Return
e2e_wait_until 20 e2e_sim_has login "user=\"$E2E_USER\"" || e2e_fail "the portal received no login"

# The portal holds its answer for 3 s; the user ends the client meanwhile.
kill -TERM "$client"
e2e_wait_until 5 e2e_is_unmapped "$win" || e2e_fail "the window stayed after SIGTERM"
e2e_start_client second
second=$E2E_STARTED_PID
e2e_find_main_window >/dev/null || e2e_fail "a new start showed no window while the first ended"
e2e_is_running "$second" || e2e_fail "the new start ended"

e2e_wait_exit "$client" 20 || e2e_fail "the first client did not end after the portal's answer"
e2e_wait_until 10 e2e_sim_has logout "uid=\"$E2E_UID\"" ||
  e2e_fail "the late login did not log its session out"
echo "PASS (first client status $E2E_EXIT_STATUS)"
