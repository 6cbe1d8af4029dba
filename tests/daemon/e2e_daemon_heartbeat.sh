#!/usr/bin/env bash
# quorveld keeps its session alive: the heartbeat reaches the portal one
# period after the login, and SIGHUP (its terminal gone) then logs the
# session out.
source "$(dirname "$0")/daemon_lib.sh"

PERIOD=$(e2e_code_seconds shell/timers.h HEARTBEAT_PERIOD_MS)

d_prepare 127.0.77.1
d_start beat --password-file "$D_PASSWORD_FILE"
daemon=$E2E_STARTED_PID
d_wait_state online "quorveld did not go online"
e2e_wait_until $((PERIOD + 30)) e2e_sim_has heartbeat ||
  e2e_client_fail beat "$daemon" "no heartbeat reached the portal"
d_state_is online || e2e_fail "quorveld went offline by the heartbeat"
d_stop "$daemon" beat HUP
[ "$(e2e_sim_count logout)" -eq 1 ] || e2e_fail "$(e2e_sim_count logout) logouts after SIGHUP"
echo "PASS"
