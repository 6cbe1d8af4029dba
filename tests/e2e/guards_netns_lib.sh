# shellcheck shell=bash disable=SC2034 # the tests read what these set
# A small network of namespaces for the network guards' end-to-end tests;
# sourced, never run. Needs root.
#
# netns_up PREFIX makes five namespaces: the hosts PREFIX-client,
# PREFIX-neighbour, PREFIX-gateway and PREFIX-portal, each with one link eth0
# on the /24 below, and PREFIX-switch, whose bridge joins their links. The
# bridge learns no addresses, so like a hub it hands every frame to every
# host: the client's capture sees what the neighbour sends to the portal.
# IPv6 is off everywhere, so nothing is sent that a test did not ask for. The
# client and the neighbour route by default via the gateway; the neighbour
# sends no TCP timestamps, so its and the client's segments carry 20-byte
# TCP headers. netns_down PREFIX ends every process inside and removes it
# all; it is safe in a trap and after a partial netns_up.
#
# On the client host run the servers that share a connection (dnsmasq,
# tinyproxy, microsocks); the portal host serves a page over HTTP for the
# proxies to fetch. The netns_neighbour_* functions act as the neighbour
# that uses them. Each PREFIX gets a folder of its own for configuration,
# pid files and logs (netns_dir PREFIX).

GUARDS_SUBNET=10.77.0.0/24
GUARDS_GATEWAY_IP=10.77.0.1
GUARDS_PORTAL_IP=10.77.0.2
GUARDS_CLIENT_IP=10.77.0.10
GUARDS_NEIGHBOUR_IP=10.77.0.20
GUARDS_DNS_PORT=53
GUARDS_HTTP_PROXY_PORT=8888
GUARDS_SOCKS_PORT=1080
GUARDS_PORTAL_HTTP_PORT=80
# What the portal host's page says, so a fetch through a proxy can be told
# from an error page.
GUARDS_PORTAL_PAGE="portal page of the guards network"
GUARDS_HOSTS=(client neighbour gateway portal)

GUARDS_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

netns_dir() { echo "${TMPDIR:-/tmp}/$1.netns"; }

# netns_exec PREFIX HOST COMMAND...: runs COMMAND on one of the hosts.
netns_exec() {
  local prefix=$1 host=$2
  shift 2
  ip netns exec "$prefix-$host" "$@"
}

_netns_ip_of() {
  case $1 in
    client) echo "$GUARDS_CLIENT_IP" ;;
    neighbour) echo "$GUARDS_NEIGHBOUR_IP" ;;
    gateway) echo "$GUARDS_GATEWAY_IP" ;;
    portal) echo "$GUARDS_PORTAL_IP" ;;
  esac
}

# Runs one step of the set-up; says which one failed.
_netns_step() {
  "$@" || {
    echo "netns: failed: $*" >&2
    return 1
  }
}

# A namespace with loopback up and IPv6 off for every link made or moved
# into it from now on.
_netns_add() {
  _netns_step ip netns add "$1" || return 1
  _netns_step ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
    net.ipv6.conf.default.disable_ipv6=1 || return 1
  _netns_step ip -n "$1" link set lo up
}

_netns_build() {
  local prefix=$1 switch=$1-switch host ns
  mkdir -m 700 "$(netns_dir "$prefix")" || return 1
  _netns_add "$switch" || return 1
  _netns_step ip -n "$switch" link add br0 type bridge ageing_time 0 stp_state 0 || return 1
  _netns_step ip -n "$switch" link set br0 up || return 1
  for host in "${GUARDS_HOSTS[@]}"; do
    ns=$prefix-$host
    _netns_add "$ns" || return 1
    _netns_step ip -n "$switch" link add "to-$host" type veth peer name eth0 netns "$ns" || return 1
    _netns_step ip -n "$switch" link set "to-$host" master br0 up || return 1
    _netns_step ip netns exec "$ns" sysctl -qw net.ipv6.conf.eth0.disable_ipv6=1 || return 1
    _netns_step ip -n "$ns" addr add "$(_netns_ip_of "$host")/24" dev eth0 || return 1
    _netns_step ip -n "$ns" link set eth0 up || return 1
  done
  for host in client neighbour; do
    _netns_step ip -n "$prefix-$host" route add default via "$GUARDS_GATEWAY_IP" || return 1
  done
  _netns_step ip netns exec "$prefix-neighbour" sysctl -qw net.ipv4.tcp_timestamps=0
}

# netns_up PREFIX: the network above; nothing printed on success. On a
# failure it says what failed, removes what it made and returns 1.
netns_up() {
  _netns_build "$1" || {
    netns_down "$1"
    return 1
  }
}

# netns_down PREFIX: ends the processes in the namespaces (TERM, then KILL
# after 5 s), removes the namespaces with their links and the prefix's
# folder. Never fails.
netns_down() {
  local prefix=$1 ns pids deadline=$((SECONDS + 5))
  local namespaces=("${GUARDS_HOSTS[@]/#/$prefix-}" "$prefix-switch")
  for ns in "${namespaces[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null) || continue
    # shellcheck disable=SC2086 # one pid a word
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    while pids=$(ip netns pids "$ns" 2>/dev/null) && [ -n "$pids" ]; do
      if ((SECONDS >= deadline)); then
        # shellcheck disable=SC2086
        kill -9 $pids 2>/dev/null || true
      fi
      sleep 0.1
    done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$(netns_dir "$prefix")"
}

# netns_replace_client_card PREFIX: the client's card eth0 goes away (with
# its address and default route), and a new card eth1 on the same switch
# takes both.
netns_replace_client_card() {
  local prefix=$1 client=$1-client
  _netns_step ip -n "$client" link del eth0 || return 1
  _netns_step ip -n "$prefix-switch" link add to-client1 type veth peer name eth1 netns "$client" ||
    return 1
  _netns_step ip -n "$prefix-switch" link set to-client1 master br0 up || return 1
  _netns_step ip netns exec "$client" sysctl -qw net.ipv6.conf.eth1.disable_ipv6=1 || return 1
  _netns_step ip -n "$client" addr add "$GUARDS_CLIENT_IP/24" dev eth1 || return 1
  _netns_step ip -n "$client" link set eth1 up || return 1
  _netns_step ip -n "$client" route add default via "$GUARDS_GATEWAY_IP"
}

# netns_wait_listening PREFIX HOST tcp|udp PORT: waits up to 20 s until a
# socket of HOST listens on PORT.
netns_wait_listening() {
  local prefix=$1 host=$2 flags=-Hltn deadline=$((SECONDS + 20))
  [ "$3" = udp ] && flags=-Hlun
  until [ -n "$(netns_exec "$prefix" "$host" ss "$flags" "sport = :$4" 2>/dev/null)" ]; do
    if ((SECONDS >= deadline)); then
      echo "netns: nothing listens on $host $3 port $4" >&2
      return 1
    fi
    sleep 0.1
  done
}

# netns_start_dnsmasq PREFIX NAME ADDRESS: a DNS relay on the client's
# address that answers NAME with ADDRESS and nothing else: no upstream
# server, no resolv.conf, no hosts file.
netns_start_dnsmasq() {
  local prefix=$1 dir
  dir=$(netns_dir "$prefix")
  netns_exec "$prefix" client dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
    --bind-interfaces --listen-address="$GUARDS_CLIENT_IP" --port="$GUARDS_DNS_PORT" \
    --address="/$2/$3" --pid-file="$dir/dnsmasq.pid" --log-facility="$dir/dnsmasq.log" \
    --log-queries --user=root --group=root || return 1
  netns_wait_listening "$prefix" client udp "$GUARDS_DNS_PORT"
}

# netns_start_tinyproxy PREFIX: an HTTP proxy on the client's address that
# serves the neighbour alone.
netns_start_tinyproxy() {
  local prefix=$1 dir
  dir=$(netns_dir "$prefix")
  cat >"$dir/tinyproxy.conf" <<CONF
Port $GUARDS_HTTP_PROXY_PORT
Listen $GUARDS_CLIENT_IP
Timeout 30
MaxClients 8
Allow $GUARDS_NEIGHBOUR_IP
LogFile "$dir/tinyproxy.log"
LogLevel Info
PidFile "$dir/tinyproxy.pid"
CONF
  netns_exec "$prefix" client tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.out" 2>&1 &
  netns_wait_listening "$prefix" client tcp "$GUARDS_HTTP_PROXY_PORT"
}

# netns_start_microsocks PREFIX: a SOCKS 5 server on the client's address,
# no authentication.
netns_start_microsocks() {
  local prefix=$1 dir
  dir=$(netns_dir "$prefix")
  netns_exec "$prefix" client microsocks -i "$GUARDS_CLIENT_IP" -p "$GUARDS_SOCKS_PORT" \
    >"$dir/microsocks.log" 2>&1 &
  netns_wait_listening "$prefix" client tcp "$GUARDS_SOCKS_PORT"
}

# netns_start_portal_http PREFIX: the portal host serves $GUARDS_PORTAL_PAGE
# over HTTP.
netns_start_portal_http() {
  local prefix=$1 dir
  dir=$(netns_dir "$prefix")
  mkdir -p "$dir/www"
  echo "$GUARDS_PORTAL_PAGE" >"$dir/www/index.html"
  netns_exec "$prefix" portal python3 -m http.server "$GUARDS_PORTAL_HTTP_PORT" \
    --bind "$GUARDS_PORTAL_IP" --directory "$dir/www" >"$dir/portal-http.log" 2>&1 &
  netns_wait_listening "$prefix" portal tcp "$GUARDS_PORTAL_HTTP_PORT"
}

# netns_neighbour_dns_query PREFIX NAME [SERVER]: the neighbour asks SERVER
# (by default the client) for NAME's address and prints the addresses of
# the answer; fails when no answer comes.
netns_neighbour_dns_query() {
  netns_exec "$1" neighbour python3 "$GUARDS_LIB_DIR/guards_dns_query.py" "$2" \
    "${3:-$GUARDS_CLIENT_IP}" --port "$GUARDS_DNS_PORT"
}

# netns_neighbour_send_dns_query PREFIX NAME [HOST_IP]: the neighbour sends
# one query for NAME to HOST_IP (by default the portal, where nothing
# answers) and does not wait for an answer.
netns_neighbour_send_dns_query() {
  netns_exec "$1" neighbour python3 "$GUARDS_LIB_DIR/guards_dns_query.py" "$2" \
    "${3:-$GUARDS_PORTAL_IP}" --port "$GUARDS_DNS_PORT" --no-wait
}

_netns_neighbour_curl() {
  local prefix=$1
  shift
  # -q first: no curlrc; the proxy comes from the arguments alone.
  netns_exec "$prefix" neighbour env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY \
    curl -q -sS --fail --max-time 10 "$@" "http://$GUARDS_PORTAL_IP:$GUARDS_PORTAL_HTTP_PORT/"
}

# netns_neighbour_http_proxy_get PREFIX: the neighbour fetches the portal's
# page through the client's HTTP proxy and prints it.
netns_neighbour_http_proxy_get() {
  _netns_neighbour_curl "$1" -x "http://$GUARDS_CLIENT_IP:$GUARDS_HTTP_PROXY_PORT"
}

# netns_neighbour_socks_get PREFIX: the same through the client's SOCKS 5
# server; the greeting offers no authentication alone (05 01 00), where
# curl by default would offer GSS-API as well.
netns_neighbour_socks_get() {
  _netns_neighbour_curl "$1" --socks5-basic --socks5 "$GUARDS_CLIENT_IP:$GUARDS_SOCKS_PORT"
}
