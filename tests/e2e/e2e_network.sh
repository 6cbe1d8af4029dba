#!/usr/bin/env bash
# A client that starts with the desktop before its network: with no default
# route, --hidden --login shows no start-up box and waits; the route comes
# and it logs in. The carrier of the session's card goes while online: the
# client goes offline and says why. A multipath default route at start gives
# no start-up box and a login.
#
# The card (with its address) is there from the start, so the capture helper
# starts as always; only the default route comes late.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer

e2e_start_xvfb
e2e_start_tray_host
e2e_start_sim 127.0.77.1
e2e_prepare_client_env

# A login typed by hand with "Save password" (131, 79, 67 x 13 dialog units)
# leaves the stored settings that --login uses.
e2e_start_client typed
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_type_login "$win"
e2e_click_control "$win" 164 85
e2e_login_and_hide "$win" typed
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"

# No default route: the autostarted client waits, without a box.
ip route del default
logins=$(e2e_sim_count login)
e2e_start_client early --hidden --login
client=$E2E_STARTED_PID
out=$E2E_TMP/client-early.out
# The box would stand before the login, which waits behind it.
e2e_wait_until 20 grep -q "quorvel.shell: login: waiting for the network" "$out" ||
  e2e_client_fail early "$client" "the login did not wait for the network"
e2e_has_startup_box && e2e_client_fail early "$client" "a start-up box came without a route"
[ -z "$(e2e_visible_main_windows)" ] || e2e_fail "a window showed while waiting hidden"
[ "$(e2e_sim_count login)" -eq "$logins" ] || e2e_fail "a login went out without a route"

ip route add default via 10.99.0.2 dev e2e0
e2e_wait_until 20 e2e_sim_count_above "$logins" login "user=\"$E2E_USER\"" ||
  e2e_client_fail early "$client" "no login once the route came"
e2e_wait_until 20 grep -q "quorvel.shell: online" "$out" ||
  e2e_client_fail early "$client" "the client did not go online"

# The session's card loses its carrier (its peer goes down) for longer than
# the client lets pass.
grace=$(e2e_code_seconds shell/timers.h LINK_CARRIER_GRACE_MS)
ip link set e2e1 down
e2e_wait_until $((grace + 20)) grep -q "quorvel.shell: session lost: Connection lost: the network went away." "$out" ||
  e2e_client_fail early "$client" "the lost carrier did not take the session"
e2e_wait_until 20 grep -q "quorvel.shell: offline" "$out" || e2e_fail "the client did not go offline"
e2e_wait_until 20 e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "no logout after the lost link"
e2e_is_running "$client" || e2e_fail "the client ended with its link"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"
ip link set e2e1 up

# A second card and a default route over both: the first next hop's card
# names the adapter.
ip link add e2f0 type veth peer name e2f1
ip address add 10.98.0.1/24 dev e2f0
ip link set e2f0 up
ip link set e2f1 up
ip route replace default nexthop via 10.99.0.2 dev e2e0 nexthop via 10.98.0.2 dev e2f0
logins=$(e2e_sim_count login)
e2e_start_client multipath --hidden --login
client=$E2E_STARTED_PID
# Nothing answers a box here: a box would hold the login back.
e2e_wait_until 20 e2e_sim_count_above "$logins" login "user=\"$E2E_USER\"" ||
  e2e_client_fail multipath "$client" "no login over a multipath route"
e2e_wait_until 20 grep -q "quorvel.shell: online" "$E2E_TMP/client-multipath.out" ||
  e2e_client_fail multipath "$client" "the client did not go online over a multipath route"
! grep -q "waiting for the network" "$E2E_TMP/client-multipath.out" ||
  e2e_fail "the multipath route was not taken for a network"
echo "PASS"
