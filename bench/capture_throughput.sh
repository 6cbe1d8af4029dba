#!/usr/bin/env bash
# The helper's capture (capture-throughput) against tcpdump with the same
# filter as a pcap expression, side by side on one interface during one
# flood of minimum-size frames (60 bytes), in a pair of network namespaces
# made here: trafgen (netsniff-ng) plays a neighbour and floods the client's
# end of a veth pair, once with bulk traffic that the filter drops (UDP to
# port 9) and once with traffic that it passes (DNS queries to the client,
# which the rules remember without a finding).
# For each, and for both programs: the flood's packets a second as the
# interface received them, the packets that passed the filter and were
# handled a second, those lost for lack of room, the CPU time that the
# process used from just before the flood to a second after it (the
# scheduler's own count, in nanoseconds, so neither program's start-up is
# counted and tcpdump's figure is not rounded to clock ticks), and its CPU
# seconds per million flood packets; then the ratio of the
# capture's CPU per million packets to tcpdump's (aim: at most 0.25) and
# whether it lost packets where tcpdump lost none (aim: never).
# tcpdump keeps as many bytes of each flood packet as the capture does (-s),
# and gets the same buffer, so both copy as much and fit as many packets in
# their rings: the capture's filter (src/guards/share_filter.cpp) keeps of
# these queries, whose name cannot be the sharing tool's, their addresses
# and ports, 24 bytes from the IPv4 header on; tcpdump's snap length also
# counts the 14 bytes of the Ethernet header in front of them.
#
# Usage: bench/capture_throughput.sh [SECONDS] [BIN_DIR]   (as root)
#   SECONDS  length of each flood (default 10)
#   BIN_DIR  where capture-throughput is (default build/bin)
#   TRAFGEN_CPUS=LIST  the CPUs that trafgen's workers run on, one worker
#            each (as taskset -c writes them, e.g. 6,7 or 4-7); by default
#            the first two of the CPUs that this script may run on
#            (taskset -cp $$), so a run under taskset stays where it is put.
set -euo pipefail
export LC_ALL=C

SECONDS_PER_FLOOD=${1:-10}
BIN_DIR=${2:-$(dirname "$0")/../build/bin}
DRIVER=$BIN_DIR/capture-throughput
# The same room for both: the capture's ring holds 2 MiB.
TCPDUMP_BUFFER_KIB=2048
# The same bytes of each flood packet: the capture's 24 from the IPv4
# header on.
TCPDUMP_SNAP=$((24 + 14))
CLIENT_MAC=02:00:00:00:0b:01
PEER_MAC=02:00:00:00:0b:02

[ "$(id -u)" -eq 0 ] || {
  echo "run as root: network namespaces, trafgen and the capture need it" >&2
  exit 2
}
for tool in ip trafgen tcpdump; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed (scripts/install-deps)" >&2
    exit 2
  }
done
[ -x "$DRIVER" ] || {
  echo "$DRIVER is missing: build the target capture-throughput" >&2
  exit 2
}

# cpu_list LIST: the CPUs of a taskset list, one a line.
cpu_list() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
if [ -z "${TRAFGEN_CPUS:-}" ]; then
  TRAFGEN_CPUS=$(cpu_list "$(taskset -cp $$ | sed 's/.*: //')" | head -n 2 | paste -sd,)
fi
mapfile -t trafgen_cpus < <(cpu_list "$TRAFGEN_CPUS")
[ "${#trafgen_cpus[@]}" -gt 0 ] || {
  echo "no CPUs for trafgen in TRAFGEN_CPUS=$TRAFGEN_CPUS" >&2
  exit 2
}

client=qvb-client-$$
peer=qvb-peer-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/capture_throughput.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$client"
ip netns add "$peer"
in_client() { ip netns exec "$client" "$@"; }
in_peer() { ip netns exec "$peer" "$@"; }
in_client ip link add qvb0 address "$CLIENT_MAC" type veth peer name qvb1 address "$PEER_MAC" \
  netns "$peer"
in_client ip link set lo up
in_client ip addr add 10.77.0.1/24 dev qvb0
in_client ip link set qvb0 up
in_peer ip link set lo up
in_peer ip addr add 10.77.0.2/24 dev qvb1
in_peer ip link set qvb1 up

# The capture's filter, read by libpcap on Ethernet frames: IPv4 between two
# hosts of one /24, neither the loopback address; UDP from or to port 53;
# TCP with a SOCKS, proxy-request or HTTP-answer start at byte 40.
read -r -d '' FILTER <<'EOF' || true
ip and ip[12:4] != 0x7f000001 and ip[16:4] != 0x7f000001
and (ip[12:4] & 0xffffff00) = (ip[16:4] & 0xffffff00)
and ((ip[9] = 17 and (ip[(ip[0] & 0xf) * 4 : 2] = 53 or ip[(ip[0] & 0xf) * 4 + 2 : 2] = 53))
  or (ip[9] = 6 and (ip[40:2] = 0x0500 or ip[40:2] = 0x0502 or ip[40:2] = 0x005a
    or ip[40:2] = 0x0501 or ip[40:2] = 0x0401
    or ip[40:4] = 0x48545450 or ip[40:4] = 0x47455420)))
EOF

# A 60-byte frame from the neighbour to the client: UDP from nPort to dPort
# with 18 bytes of payload (a 12-byte DNS header and a short name).
frame() {
  cat <<EOF
{
  eth(da=$CLIENT_MAC, sa=$PEER_MAC),
  ipv4(saddr=10.77.0.2, daddr=10.77.0.1),
  udp(sp=$1, dp=$2),
  0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x01, 'a', 0x01, 'b', 0x00, 0x00
}
EOF
}

rx_packets() { in_client cat /sys/class/net/qvb0/statistics/rx_packets; }
# The time that all threads of a running process have spent on a CPU, in
# nanoseconds, as the scheduler counts it.
cpu_ns_of() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%d\n", ns }'; }

wait_for() { # FILE TEXT
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}

run() { # NAME SOURCE_PORT DESTINATION_PORT
  local name=$1
  frame "$2" "$3" >"$work/$name.cfg"
  # Started by ip netns exec, which becomes the program: $! is its process.
  ip netns exec "$client" "$DRIVER" >"$work/driver.out" 2>"$work/driver.err" &
  local driver=$!
  pids+=("$driver")
  ip netns exec "$client" tcpdump -i qvb0 -n -s "$TCPDUMP_SNAP" -B "$TCPDUMP_BUFFER_KIB" -w /dev/null "$FILTER" \
    2>"$work/tcpdump.err" &
  local tcpdump=$!
  pids+=("$tcpdump")
  wait_for "$work/driver.err" capturing
  wait_for "$work/tcpdump.err" "listening on"

  # trafgen pins its workers to CPUs 0 to N-1 itself, whatever its own
  # affinity: each is moved to its CPU of the list as soon as it runs.
  local rx_before rx_after
  local driver_ns tcpdump_ns
  driver_ns=$(cpu_ns_of "$driver")
  tcpdump_ns=$(cpu_ns_of "$tcpdump")
  rx_before=$(rx_packets)
  ip netns exec "$peer" trafgen -o qvb1 -i "$work/$name.cfg" -P "${#trafgen_cpus[@]}" --no-sock-mem \
    --notouch-irq >"$work/trafgen.log" 2>&1 &
  local trafgen=$!
  pids+=("$trafgen")
  local workers=()
  for _ in $(seq 200); do
    mapfile -t workers < <(pgrep -P "$trafgen" || true)
    [ "${#workers[@]}" -lt "${#trafgen_cpus[@]}" ] || break
    sleep 0.05
  done
  [ "${#workers[@]}" -eq "${#trafgen_cpus[@]}" ] ||
    echo "$name: trafgen runs ${#workers[@]} workers of ${#trafgen_cpus[@]}" >&2
  local i
  for i in "${!workers[@]}"; do
    taskset -a -cp "${trafgen_cpus[i]}" "${workers[i]}" >/dev/null
    pids+=("${workers[i]}")
  done
  local placed
  placed=$(for worker in "${workers[@]}"; do
    awk '/^Cpus_allowed_list:/ { print $2 }' "/proc/$worker/status"
  done | paste -sd' ')
  sleep "$SECONDS_PER_FLOOD"
  # Its workers end on SIGINT (as from a terminal), then it does.
  kill -INT "${workers[@]}" "$trafgen" 2>/dev/null || true
  wait "$trafgen" 2>/dev/null || true
  sleep 1 # the last blocks
  rx_after=$(rx_packets)
  local cpu tcpdump_cpu
  cpu=$((($(cpu_ns_of "$driver") - driver_ns) / 1000))
  tcpdump_cpu=$((($(cpu_ns_of "$tcpdump") - tcpdump_ns) / 1000))
  kill -INT "$driver" "$tcpdump"
  wait "$driver" || true
  wait "$tcpdump" || true
  pids=()

  local flood=$((rx_after - rx_before))
  local packets drops
  read -r packets drops < <(sed -E 's/packets=([0-9]+) drops=([0-9]+) findings=[0-9]+ cpu=([0-9.]+)/\1 \2/' \
    "$work/driver.out")
  local tcpdump_passed tcpdump_drops
  tcpdump_passed=$(awk '/packets received by filter/ { print $1 }' "$work/tcpdump.err")
  tcpdump_drops=$(awk '/packets dropped by kernel/ { print $1 }' "$work/tcpdump.err")

  awk -v name="$name" -v s="$SECONDS_PER_FLOOD" -v flood="$flood" -v placed="$placed" \
    -v p1="$packets" -v d1="$drops" -v c1us="$cpu" \
    -v p2="$tcpdump_passed" -v d2="$tcpdump_drops" -v c2us="$tcpdump_cpu" 'BEGIN {
      m = flood / 1e6
      c1 = c1us / 1e6
      c2 = c2us / 1e6
      printf "\n%s: %d frames in %d s, %.0f a second (trafgen workers on CPUs %s)\n", name, flood, s,
             flood / s, placed
      printf "  %-10s %12s %12s %10s %8s %14s\n", "", "passed", "handled/s", "drops", "CPU s", "CPU s / Mpkt"
      printf "  %-10s %12d %12.0f %10d %8.3f %14.4f\n", "capture", p1, (p1 - d1) / s, d1, c1, c1 / m
      printf "  %-10s %12d %12.0f %10d %8.3f %14.4f\n", "tcpdump", p2, (p2 - d2) / s, d2, c2, c2 / m
      if (c2 > 0) printf "  CPU per Mpkt, capture / tcpdump: %.3f (aim: at most 0.25)\n", c1 / c2
      else printf "  CPU per Mpkt, capture / tcpdump: tcpdump used no measurable CPU\n"
      printf "  drops where tcpdump has none: %s\n", (d2 == 0 && d1 > 0) ? "YES (aim missed)" : "no"
    }'
}

echo "trafgen's workers on CPUs ${trafgen_cpus[*]}"
run bulk 5000 9
run filter-passing 5353 53
