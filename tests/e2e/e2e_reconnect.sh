#!/usr/bin/env bash
# The session is lost under a logged-in client: the portal forgets every
# session and the system's connectivity check (a stand-in NetworkManager on a
# system bus of the script's own) turns to PORTAL. The client goes offline
# with the reason; with --reconnect=on it logs in again by itself, a second
# login that reaches the portal; with --reconnect=off no login follows.
# With it on, logind's wake signal then comes twice: one loss, one more login.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer curl dbus-daemon dbus-send
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || {
  echo "SKIP: python3-dbus or python3-gi is not installed"
  exit 77
}
source "$E2E_SOURCE_DIR/tests/support/dbus/system_bus_lib.sh"

NM="org.freedesktop.NetworkManager /org/freedesktop/NetworkManager"
FIRST_DELAY_SECONDS=$(e2e_code_seconds shell/reconnect_policy.h RECONNECT_FIRST_DELAY_MS)
LOGIND="org.freedesktop.login1 /org/freedesktop/login1"
LOSS="quorvel.shell: session lost: Connection lost: the portal asks for a login again."
ASLEEP="quorvel.shell: session lost: Connection lost: the computer was asleep."

e2e_start_xvfb
# The login hides the window only into a tray that shows its icon.
e2e_start_tray_host
e2e_start_sim 127.0.139.1
system_bus_start "$E2E_TMP"
E2E_PIDS+=("$SYSTEM_BUS_PID")
system_services_start "$E2E_TMP" --networkmanager --logind
E2E_PIDS+=("$STANDIN_PID")
bus=$DBUS_SYSTEM_BUS_ADDRESS

# run TAG on|off: a client with the setting given by --reconnect, logged in,
# then its session taken; ends with the portal's login count in LOGINS.
run() {
  local tag=$1 setting=$2 client win
  rm -f "$E2E_TMP/config/quorvel/login.conf"
  e2e_prepare_client_env
  export DBUS_SYSTEM_BUS_ADDRESS=$bus
  env -u DISPLAY "$E2E_CLIENT" --reconnect="$setting" || e2e_fail "--reconnect=$setting failed"
  grep -qx "reconnect=$([ "$setting" = on ] && echo 1 || echo 0)" \
    "$XDG_CONFIG_HOME/quorvel/login.conf" || e2e_fail "--reconnect=$setting stored nothing"
  standin_call $NM SetConnectivity uint32:4 >/dev/null

  e2e_start_client "$tag"
  client=$E2E_STARTED_PID
  win=$(e2e_find_main_window) || e2e_fail "$tag: the main window did not appear"
  e2e_login_and_hide "$win"
  LOGINS=$(e2e_sim_count login "user=\"$E2E_USER\"")

  curl -sf "http://$E2E_SERVER:$E2E_WEB_PORT/sim/forget" >/dev/null ||
    e2e_fail "the simulator did not forget its sessions"
  standin_call $NM SetConnectivity uint32:2 >/dev/null
  e2e_wait_until 20 grep -qF "$LOSS" "$E2E_TMP/client-$tag.out" ||
    e2e_client_fail "$tag" "$client" "the client did not see the session lost"
  if [ "$setting" = on ]; then
    e2e_wait_until $((FIRST_DELAY_SECONDS + 20)) e2e_sim_count_above "$LOGINS" login \
      "user=\"$E2E_USER\"" || e2e_client_fail "$tag" "$client" "no second login arrived"
    e2e_wait_until 20 eval '[ "$(grep -c "quorvel.shell: online" "$E2E_TMP/client-$tag.out")" -eq 2 ]' ||
      e2e_client_fail "$tag" "$client" "the second login did not take the client online"
    standin_call $NM SetConnectivity uint32:4 >/dev/null
    standin_call $LOGIND EmitPrepareForSleep boolean:false >/dev/null
    standin_call $LOGIND EmitPrepareForSleep boolean:false >/dev/null
    e2e_wait_until 20 grep -qF "$ASLEEP" "$E2E_TMP/client-$tag.out" ||
      e2e_client_fail "$tag" "$client" "the wake-up took no session"
    e2e_wait_until 20 eval '[ "$(grep -c "quorvel.shell: online" "$E2E_TMP/client-$tag.out")" -eq 3 ]' ||
      e2e_client_fail "$tag" "$client" "no login followed the wake-up"
    [ "$(grep -c "session watch: resumed from sleep" "$E2E_TMP/client-$tag.out")" -eq 1 ] ||
      e2e_client_fail "$tag" "$client" "two wake signals were taken as two resumes"
  else
    # Well past the first try's time: nothing came.
    sleep $((FIRST_DELAY_SECONDS + 3))
    [ "$(e2e_sim_count login "user=\"$E2E_USER\"")" -eq "$LOGINS" ] ||
      e2e_client_fail "$tag" "$client" "a login followed with the setting off"
    ! grep -q "quorvel.shell: reconnect:" "$E2E_TMP/client-$tag.out" ||
      e2e_client_fail "$tag" "$client" "the automatic login stirred with the setting off"
  fi
  kill -TERM "$client"
  e2e_wait_exit "$client" 20 || e2e_fail "$tag: the client did not end"
  LOGINS=$(e2e_sim_count login "user=\"$E2E_USER\"")
}

run off off
[ "$LOGINS" -eq 1 ] || e2e_fail "off: $LOGINS logins"
run on on
[ "$LOGINS" -eq 4 ] || e2e_fail "on: $LOGINS logins in all"
echo "PASS"
