#!/usr/bin/env bash
# The guards' test network on its own: each sharing server on the client
# host answers the neighbour, the client host sees what the neighbour sends
# to another host, the neighbour's segments carry no TCP timestamps, no IPv6
# is sent, and netns_down leaves nothing behind. Needs root (77 otherwise).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/guards_netns_lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || {
  echo "SKIP: network namespaces need root"
  exit 77
}
for tool in ip ss dnsmasq tinyproxy microsocks curl python3 tcpdump; do
  command -v "$tool" >/dev/null || {
    echo "SKIP: $tool is not installed"
    exit 77
  }
done

PREFIX=qvself-$$-$RANDOM
trap 'netns_down "$PREFIX"' EXIT
namespaces_of_prefix() { ip netns list | awk -v p="$PREFIX-" 'index($1, p) == 1 { print $1 }'; }

said=$(netns_up "$PREFIX" 2>&1) || fail "netns_up: $said"
[ -z "$said" ] || fail "netns_up printed: $said"
[ "$(namespaces_of_prefix | wc -l)" -eq 5 ] || fail "namespaces: $(namespaces_of_prefix)"
NETNS_DIR=$(netns_dir "$PREFIX")

SHARE_NAME=share-tool.example.test
netns_start_dnsmasq "$PREFIX" "$SHARE_NAME" 10.77.0.99
netns_start_tinyproxy "$PREFIX"
netns_start_microsocks "$PREFIX"
netns_start_portal_http "$PREFIX"

# Everything the client host sees from here on.
netns_exec "$PREFIX" client tcpdump -i eth0 -n -U -w "$NETNS_DIR/client.pcap" \
  2>"$NETNS_DIR/tcpdump.err" &
capture=$!
deadline=$((SECONDS + 20))
until grep -q "listening on" "$NETNS_DIR/tcpdump.err"; do
  ((SECONDS < deadline)) || fail "tcpdump did not start"
  sleep 0.1
done

answer=$(netns_neighbour_dns_query "$PREFIX" "$SHARE_NAME") || fail "dnsmasq did not answer"
[ "$answer" = 10.77.0.99 ] || fail "dnsmasq answered $answer"
grep -q "forwarded" "$NETNS_DIR/dnsmasq.log" && fail "dnsmasq asked an upstream server"

page=$(netns_neighbour_http_proxy_get "$PREFIX") || fail "no page through tinyproxy"
[ "$page" = "$GUARDS_PORTAL_PAGE" ] || fail "through tinyproxy: $page"
page=$(netns_neighbour_socks_get "$PREFIX") || fail "no page through microsocks"
[ "$page" = "$GUARDS_PORTAL_PAGE" ] || fail "through microsocks: $page"
# Both fetches reached the portal from the client's address, none from the
# neighbour's.
[ "$(grep -c "^$GUARDS_CLIENT_IP .*GET / " "$NETNS_DIR/portal-http.log")" -eq 2 ] ||
  fail "portal log: $(cat "$NETNS_DIR/portal-http.log")"
grep -q "^$GUARDS_NEIGHBOUR_IP " "$NETNS_DIR/portal-http.log" && fail "the neighbour reached the portal itself"
# The proxy serves the neighbour alone.
netns_exec "$PREFIX" gateway curl -q -sS --fail --max-time 10 \
  -x "http://$GUARDS_CLIENT_IP:$GUARDS_HTTP_PROXY_PORT" "http://$GUARDS_PORTAL_IP/" \
  >/dev/null 2>&1 && fail "tinyproxy served the gateway"

# Nobody answers DNS on the portal host.
netns_neighbour_dns_query "$PREFIX" "$SHARE_NAME" "$GUARDS_PORTAL_IP" &&
  fail "the portal host answered DNS"
netns_neighbour_send_dns_query "$PREFIX" "$SHARE_NAME"

seen() { tcpdump -n -r "$NETNS_DIR/client.pcap" "$@" 2>/dev/null; }
QUERY_TO_PORTAL="udp and src host $GUARDS_NEIGHBOUR_IP and dst host $GUARDS_PORTAL_IP and dst port 53"
deadline=$((SECONDS + 20))
until [ "$(seen "$QUERY_TO_PORTAL" | wc -l)" -ge 2 ]; do
  ((SECONDS < deadline)) || fail "the client host did not see the queries to the portal"
  sleep 0.1
done
kill "$capture"
wait "$capture" || true
seen "$QUERY_TO_PORTAL" | grep -q "A? $SHARE_NAME" || fail "the query names: $(seen "$QUERY_TO_PORTAL")"
SYNS="tcp[tcpflags] & tcp-syn != 0 and host $GUARDS_NEIGHBOUR_IP"
[ "$(seen "$SYNS" | wc -l)" -ge 4 ] || fail "SYNs seen: $(seen "$SYNS")"
seen "$SYNS" | grep -q "TS val" && fail "TCP timestamps between neighbour and client: $(seen "$SYNS")"
[ -z "$(seen ip6)" ] || fail "IPv6 was sent: $(seen ip6)"

# netns_down ends the servers, removes the namespaces and the folder, and
# may run again.
server_pids=$(ip netns pids "$PREFIX-client") || true
netns_down "$PREFIX"
netns_down "$PREFIX"
[ -z "$(namespaces_of_prefix)" ] || fail "left behind: $(namespaces_of_prefix)"
[ ! -e "$NETNS_DIR" ] || fail "left behind: $NETNS_DIR"
for pid in $server_pids; do
  [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat")" = Z ] ||
    fail "process $pid still runs"
done
echo "PASS"
