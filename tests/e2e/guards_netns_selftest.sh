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

prefix=qvself-$$-$RANDOM
trap 'netns_down "$prefix"' EXIT
namespaces_of_prefix() { ip netns list | awk -v p="$prefix-" 'index($1, p) == 1 { print $1 }'; }

said=$(netns_up "$prefix" 2>&1) || fail "netns_up: $said"
[ -z "$said" ] || fail "netns_up printed: $said"
[ "$(namespaces_of_prefix | wc -l)" -eq 5 ] || fail "namespaces: $(namespaces_of_prefix)"
dir=$(netns_dir "$prefix")

share_name=share-tool.example.test
netns_start_dnsmasq "$prefix" "$share_name" 10.77.0.99
netns_start_tinyproxy "$prefix"
netns_start_microsocks "$prefix"
netns_start_portal_http "$prefix"

# Everything the client host sees from here on.
netns_exec "$prefix" client tcpdump -i eth0 -n -U -w "$dir/client.pcap" 2>"$dir/tcpdump.err" &
capture=$!
deadline=$((SECONDS + 20))
until grep -q "listening on" "$dir/tcpdump.err"; do
  ((SECONDS < deadline)) || fail "tcpdump did not start"
  sleep 0.1
done

answer=$(netns_neighbour_dns_query "$prefix" "$share_name") || fail "dnsmasq did not answer"
[ "$answer" = 10.77.0.99 ] || fail "dnsmasq answered $answer"
grep -q "forwarded" "$dir/dnsmasq.log" && fail "dnsmasq asked an upstream server"

page=$(netns_neighbour_http_proxy_get "$prefix") || fail "no page through tinyproxy"
[ "$page" = "$GUARDS_PORTAL_PAGE" ] || fail "through tinyproxy: $page"
page=$(netns_neighbour_socks_get "$prefix") || fail "no page through microsocks"
[ "$page" = "$GUARDS_PORTAL_PAGE" ] || fail "through microsocks: $page"
# Both fetches reached the portal from the client's address, none from the
# neighbour's.
[ "$(grep -c "^$GUARDS_CLIENT_IP .*GET / " "$dir/portal-http.log")" -eq 2 ] ||
  fail "portal log: $(cat "$dir/portal-http.log")"
grep -q "^$GUARDS_NEIGHBOUR_IP " "$dir/portal-http.log" && fail "the neighbour reached the portal itself"
# The proxy serves the neighbour alone.
netns_exec "$prefix" gateway curl -q -sS --fail --max-time 10 \
  -x "http://$GUARDS_CLIENT_IP:$GUARDS_HTTP_PROXY_PORT" "http://$GUARDS_PORTAL_IP/" \
  >/dev/null 2>&1 && fail "tinyproxy served the gateway"

# Nobody answers DNS on the portal host.
netns_neighbour_dns_query "$prefix" "$share_name" "$GUARDS_PORTAL_IP" &&
  fail "the portal host answered DNS"
netns_neighbour_send_dns_query "$prefix" "$share_name"

seen() { tcpdump -n -r "$dir/client.pcap" "$@" 2>/dev/null; }
query_to_portal="udp and src host $GUARDS_NEIGHBOUR_IP and dst host $GUARDS_PORTAL_IP and dst port 53"
deadline=$((SECONDS + 20))
until [ "$(seen "$query_to_portal" | wc -l)" -ge 2 ]; do
  ((SECONDS < deadline)) || fail "the client host did not see the queries to the portal"
  sleep 0.1
done
kill "$capture"
wait "$capture" || true
seen "$query_to_portal" | grep -q "A? $share_name" || fail "the query names: $(seen "$query_to_portal")"
syns="tcp[tcpflags] & tcp-syn != 0 and host $GUARDS_NEIGHBOUR_IP"
[ "$(seen "$syns" | wc -l)" -ge 4 ] || fail "SYNs seen: $(seen "$syns")"
seen "$syns" | grep -q "TS val" && fail "TCP timestamps between neighbour and client: $(seen "$syns")"
[ -z "$(seen ip6)" ] || fail "IPv6 was sent: $(seen ip6)"

# netns_down ends the servers, removes the namespaces and the folder, and
# may run again.
server_pids=$(ip netns pids "$prefix-client") || true
netns_down "$prefix"
netns_down "$prefix"
[ -z "$(namespaces_of_prefix)" ] || fail "left behind: $(namespaces_of_prefix)"
[ ! -e "$dir" ] || fail "left behind: $dir"
for pid in $server_pids; do
  [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat")" = Z ] ||
    fail "process $pid still runs"
done
echo "PASS"
