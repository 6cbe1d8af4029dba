#!/usr/bin/env bash
# The network guards with real hosts: the client on a host of a small
# network of namespaces, the portal simulator on another. Real servers on
# the client host share its connection with a neighbour (dnsmasq, tinyproxy,
# microsocks), the neighbour looks up the sharing tool's host name, the
# portal reports an address that is not the client's: each ends the session
# at the next enforcement tick, a lone lookup does not. While online the
# gateway's ARP entry becomes permanent with the gateway's own MAC address,
# and it is gone again once the session ends. An optional fourth argument
# runs the client as an ordinary user that the script creates, with the
# helper's capabilities set by setcap on a copy; its capture card is then
# replaced while it is online, and the capture follows without a failure
# (the session itself goes with its link, and the same client logs in
# again).
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/guards_netns_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer dnsmasq tinyproxy microsocks curl python3 setcap
# A sharing verdict ends the session at the next enforcement tick, and the
# gateway is pinned at the next ARP tick: the waits for them follow the
# client's periods, with a margin for the capture, the logout and a loaded
# machine.
ENFORCE_SECONDS=$(e2e_code_seconds shell/timers.h ENFORCE_PERIOD_MS)
ARP_SECONDS=$(e2e_code_seconds shell/timers.h ARP_PERIOD_MS)
TICK_MARGIN=15
E2E_TOOL_NAME=${QUORVEL_SHARE_TOOL_HOST_NAME:-www.homeshare.test}
UNPRIVILEGED=${4:-}

PREFIX=qve2e-$$-$RANDOM
trap 'rc=$?; netns_down "$PREFIX" || true; [ -z "${CLIENT_USER:-}" ] || userdel "$CLIENT_USER" 2>/dev/null || true; e2e_cleanup "$rc"' EXIT
said=$(netns_up "$PREFIX" 2>&1) || e2e_fail "netns_up: $said"

# The client runs on another host, so it needs a display number that no
# other script's server takes (they all take :0 in their own networks).
display=$((100 + $$ % 800))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
e2e_start_xvfb "$display"
# The login hides the window into the tray only where a tray shows it.
e2e_start_tray_host
# The simulator and the client run on their hosts through small wrappers, so
# the library's helpers start them as ever. Both exec, keeping their pid.
# The simulator's wrapper adds a second account, which the portal sees at
# an address of nobody's, to the accounts file that e2e_start_sim writes.
REAL_SIM=$E2E_SIM
E2E_SIM=$E2E_TMP/sim-on-portal
{
  printf '#!/bin/sh\n'
  printf 'echo "stranger secret9 uid=4711 mode=1 ip=10.77.0.99 flux=52428800000 seconds=36000" >>%s\n' \
    "$E2E_TMP/accounts"
  printf 'exec ip netns exec %s-portal %s "$@"\n' "$PREFIX" "$REAL_SIM"
} >"$E2E_SIM"
chmod 755 "$E2E_SIM"
e2e_start_sim "$GUARDS_PORTAL_IP"
e2e_prepare_client_env

CLIENT_PROGRAM=$E2E_CLIENT
if [ -n "$UNPRIVILEGED" ]; then
  # The client and its helper copied where the new user may run them; only
  # the copy of the helper gets capabilities, the client none.
  CLIENT_USER=qve2e$$
  useradd --no-create-home --home-dir "$HOME" --shell /usr/sbin/nologin "$CLIENT_USER"
  mkdir -p "$E2E_TMP/bin"
  cp "$(dirname "$E2E_CLIENT")"/{quorvel,quorvel-guard} "$E2E_TMP/bin/"
  cp "$(dirname "$E2E_CLIENT")"/libquorvel-chime*.so "$E2E_TMP/bin/" 2>/dev/null || true
  setcap cap_net_raw,cap_net_admin+ep "$E2E_TMP/bin/quorvel-guard"
  chmod 755 "$E2E_TMP" "$E2E_TMP/bin"
  chown -R "$CLIENT_USER" "$E2E_TMP/config" "$E2E_TMP/home" "$E2E_TMP/run"
  CLIENT_PROGRAM=$E2E_TMP/bin/quorvel
fi
E2E_CLIENT=$E2E_TMP/client-on-host
{
  printf '#!/bin/sh\n'
  if [ -n "$UNPRIVILEGED" ]; then
    # No capability is inherited or ambient; the bounding set stays whole,
    # so that the helper's file can still grant its two.
    printf 'exec ip netns exec %s-client setpriv --reuid=%s --regid=%s --clear-groups ' \
      "$PREFIX" "$CLIENT_USER" "$(id -g nobody)"
    printf -- '--inh-caps=-all --ambient-caps=-all -- %s "$@"\n' "$CLIENT_PROGRAM"
  else
    printf 'exec ip netns exec %s-client %s "$@"\n' "$PREFIX" "$CLIENT_PROGRAM"
  fi
} >"$E2E_CLIENT"
chmod 755 "$E2E_CLIENT"

session=0
# e2e_online TAG [USER PASSWORD]: a new client logged in on its host.
e2e_online() {
  E2E_USER=${2:-demo} E2E_PASSWORD=${3:-demo123}
  session=$((session + 1))
  e2e_start_client "$1"
  client=$E2E_STARTED_PID
  win=$(e2e_find_main_window) || e2e_client_fail "$1" "$client" "the main window did not appear"
  e2e_login_and_hide "$win"
  e2e_wait_until 20 grep -q "quorvel.shell: online" "$E2E_TMP/client-$1.out" ||
    e2e_fail "$1: the client did not go online"
}

# The gateway's entry as a pin leaves it, on whichever card.
gateway_unpinned() {
  ! netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP" | grep -q PERMANENT
}

# e2e_expect_verdict TAG VERDICT: the session ends at an enforcement tick for
# that verdict, the portal sees the logout, and no pin outlives the session.
e2e_expect_verdict() {
  local logouts
  e2e_wait_until "$((ENFORCE_SECONDS + TICK_MARGIN))" \
    grep -q "logout: sharing verdict $2" "$E2E_TMP/client-$1.out" ||
    e2e_fail "$1: no logout for verdict $2: $(grep logout "$E2E_TMP/client-$1.out")"
  e2e_wait_until 10 grep -q "quorvel.shell: offline" "$E2E_TMP/client-$1.out" ||
    e2e_fail "$1: the client did not go offline"
  e2e_wait_until 10 gateway_unpinned || e2e_fail "$1: the gateway stayed pinned: $(
    netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP")"
  logouts=$(e2e_sim_count logout "uid=\"${3:-$E2E_UID}\"")
  [ "$logouts" -ge 1 ] || e2e_fail "$1: the portal saw no logout"
  kill -TERM "$client"
  e2e_wait_exit "$client" 20 || e2e_fail "$1: the client did not end"
}

if [ -n "$UNPRIVILEGED" ]; then
  e2e_online unprivileged
  helper=$(pgrep -P "$client" -x quorvel-guard) || e2e_fail "no capture helper runs"
  grep -q '^CapEff:\s*0000000000000000$' "/proc/$client/status" ||
    e2e_fail "the client holds capabilities: $(grep CapEff "/proc/$client/status")"
  [ "$(stat -c %U "/proc/$client")" = "$CLIENT_USER" ] || e2e_fail "the client does not run as $CLIENT_USER"
  grep -q '^CapEff:\s*0000000000003000$' "/proc/$helper/status" ||
    e2e_fail "the helper's capabilities: $(grep CapEff "/proc/$helper/status")"
fi

# The gateway pin: traffic through the gateway makes its entry, the next
# ARP tick while online makes it permanent with its own MAC.
if [ -z "$UNPRIVILEGED" ]; then
  e2e_online arp
  # A gateway that does not answer ARP: the tick touches nothing, also not
  # an entry with a wrong address.
  netns_exec "$PREFIX" gateway ip address del "$GUARDS_GATEWAY_IP/24" dev eth0
  netns_exec "$PREFIX" client ip neigh replace "$GUARDS_GATEWAY_IP" lladdr 02:00:00:00:99:99 \
    dev eth0 nud stale
  e2e_wait_until "$((ARP_SECONDS + TICK_MARGIN))" \
    grep -q "quorvel.guards: gateway pin: -2" "$E2E_TMP/client-arp.out" ||
    e2e_fail "no ARP tick found the gateway silent"
  netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP" dev eth0 |
    grep -q "lladdr 02:00:00:00:99:99 STALE" || e2e_fail "the silent gateway's entry changed: $(
      netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP")"
  netns_exec "$PREFIX" client ip neigh del "$GUARDS_GATEWAY_IP" dev eth0
  netns_exec "$PREFIX" gateway ip address add "$GUARDS_GATEWAY_IP/24" dev eth0
fi
netns_exec "$PREFIX" client bash -c "echo x >/dev/udp/$GUARDS_GATEWAY_IP/9" ||
  e2e_fail "nothing could be sent to the gateway"
GATEWAY_MAC=$(netns_exec "$PREFIX" gateway cat /sys/class/net/eth0/address)
pinned() {
  netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP" dev eth0 |
    grep -q "lladdr $GATEWAY_MAC PERMANENT"
}
# The helper pins at most once an ARP period, so a tick that comes a little
# early gets the last result: the next pin may be two periods away.
e2e_wait_until "$((2 * ARP_SECONDS + TICK_MARGIN))" pinned ||
  e2e_fail "no permanent entry for the gateway: $(
    netns_exec "$PREFIX" client ip neigh show "$GUARDS_GATEWAY_IP")"

if [ -n "$UNPRIVILEGED" ]; then
  # The card under the capture goes and another takes its place: the
  # capture follows, and the client neither fails nor ends nor shows a box.
  out=$E2E_TMP/client-unprivileged.out
  said=$(netns_replace_client_card "$PREFIX" 2>&1) || e2e_fail "the card was not replaced: $said"
  e2e_wait_until 20 grep -q "quorvel.guards: capture on eth1" "$out" ||
    e2e_fail "the capture did not follow to the new card: $(grep quorvel.guards "$out")"
  ! grep -q "capture failed\|capture helper" "$out" ||
    e2e_fail "the card's change failed the capture: $(cat "$out")"
  ! e2e_has_exited "$client" || e2e_fail "the client ended with its card"
  ! e2e_has_startup_box || e2e_fail "a box came up with the card's change"
  # The session's own link went, which ends the session on the client's
  # side; the same client, shown by a second start, logs in on the new card.
  if e2e_wait_until 20 grep -q "quorvel.shell: offline" "$out"; then
    e2e_start_client reshow
    e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "the second start did not end"
    win=$(e2e_find_main_window) || e2e_client_fail unprivileged "$client" "the window did not come back"
    e2e_login_and_hide "$win" typed
  fi
  # And one sharing verdict, seen on the new card by the helper that the
  # ordinary user runs.
  netns_start_dnsmasq "$PREFIX" relay.test 10.77.0.99 || e2e_fail "dnsmasq did not start"
  netns_neighbour_dns_query "$PREFIX" relay.test >/dev/null || e2e_fail "dnsmasq did not answer"
  e2e_expect_verdict unprivileged 2
  echo "PASS (unprivileged)"
  exit 0
fi

# A lookup of the sharing tool's name sent elsewhere is none; a lone one
# sent to the client is no verdict either, through a whole enforcement tick
# and the moment the capture takes; a second is.
netns_neighbour_send_dns_query "$PREFIX" "$E2E_TOOL_NAME"
netns_neighbour_send_dns_query "$PREFIX" "$E2E_TOOL_NAME"
netns_neighbour_send_dns_query "$PREFIX" "$E2E_TOOL_NAME" "$GUARDS_CLIENT_IP"
if e2e_wait_until "$((ENFORCE_SECONDS + 2))" \
  grep -q "sharing verdict" "$E2E_TMP/client-arp.out"; then
  e2e_fail "a lone lookup ended the session"
fi
netns_neighbour_send_dns_query "$PREFIX" "$E2E_TOOL_NAME" "$GUARDS_CLIENT_IP"
e2e_expect_verdict arp 5

netns_start_dnsmasq "$PREFIX" relay.test 10.77.0.99 || e2e_fail "dnsmasq did not start"
e2e_online relay
netns_neighbour_dns_query "$PREFIX" relay.test >/dev/null || e2e_fail "dnsmasq did not answer"
e2e_expect_verdict relay 2

# The proxies fetch the simulator's own web page on the portal host; which
# answer comes back does not matter, only that the client relays one.
netns_start_tinyproxy "$PREFIX" || e2e_fail "tinyproxy did not start"
e2e_online http-proxy
netns_neighbour_http_proxy_get "$PREFIX" >/dev/null 2>&1 || true
e2e_expect_verdict http-proxy 3

netns_start_microsocks "$PREFIX" || e2e_fail "microsocks did not start"
e2e_online socks
# To a port where nothing listens: an HTTP answer relayed back would be a
# later finding (3) that overwrites this one.
netns_exec "$PREFIX" neighbour curl -q -s --max-time 5 --socks5-basic \
  --socks5 "$GUARDS_CLIENT_IP:$GUARDS_SOCKS_PORT" "http://$GUARDS_PORTAL_IP:9/" >/dev/null 2>&1 || true
e2e_expect_verdict socks 7

e2e_online mismatch stranger secret9
e2e_expect_verdict mismatch 4 4711
echo "PASS"
