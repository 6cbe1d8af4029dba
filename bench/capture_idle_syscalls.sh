#!/usr/bin/env bash
# The capture helper's system calls while nothing happens, counted with
# strace -c -f over a minute in network namespaces made here, in three
# states: "waiting" (no default route, the ring bound nowhere), "capturing"
# (a default route through a veth pair, the ring bound to it, nothing on the
# wire) and "pinned" (as "capturing", and a "pin" every 10 s as an online
# client sends it, against a gateway namespace that answers ARP). Each is
# printed as calls a minute and as a ratio against the aim of 30 a minute;
# with REFERENCE_HELPER set, that helper is measured the same way in the
# same run, and the ratio of the two printed too.
#
# Usage: bench/capture_idle_syscalls.sh [SECONDS] [HELPER]   (as root)
#   SECONDS  length of each measurement (default 60)
#   HELPER   the helper (default build/bin/quorvel-guard)
#   REFERENCE_HELPER=path  another helper to measure beside it (e.g. main's)
set -euo pipefail
export LC_ALL=C

MEASURE_SECONDS=${1:-60}
HELPER=${2:-$(dirname "$0")/../build/bin/quorvel-guard}
REFERENCE_HELPER=${REFERENCE_HELPER:-}
AIM_PER_MINUTE=30
PIN_PERIOD_SECONDS=10

[ "$(id -u)" -eq 0 ] || {
  echo "run as root: network namespaces, the helper's capture and strace need it" >&2
  exit 2
}
for tool in ip strace; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed" >&2
    exit 2
  }
done
for program in "$HELPER" ${REFERENCE_HELPER:+"$REFERENCE_HELPER"}; do
  [ -x "$program" ] || {
    echo "$program is missing: build the target quorvel-guard" >&2
    exit 2
  }
done

client=qvi-client-$$
gateway=qvi-gateway-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/capture_idle.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$gateway" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A client namespace with a card towards a gateway namespace; the default
# route only for the states that have one.
make_network() { # WITH_ROUTE
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$gateway" 2>/dev/null || true
  ip netns add "$client"
  ip netns add "$gateway"
  ip -n "$client" link set lo up
  ip -n "$client" link add qvi0 type veth peer name qvi1 netns "$gateway"
  ip -n "$client" addr add 10.79.0.1/24 dev qvi0
  ip -n "$client" link set qvi0 up
  ip -n "$gateway" link set lo up
  ip -n "$gateway" addr add 10.79.0.2/24 dev qvi1
  ip -n "$gateway" link set qvi1 up
  [ "$1" = no ] || ip -n "$client" route add default via 10.79.0.2
}

wait_for() { # FILE TEXT
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}

# measure HELPER STATE: prints the system calls of all its threads over the
# measurement.
measure() {
  local helper=$1 state=$2 landing=capturing
  case $state in
    waiting) make_network no; landing=waiting ;;
    *) make_network yes ;;
  esac
  rm -f "$work/input" "$work/output" "$work/strace"
  mkfifo "$work/input"
  ip netns exec "$client" "$helper" <"$work/input" >"$work/output" 2>"$work/helper.err" &
  local pid=$!
  pids+=("$pid")
  exec 3>"$work/input"
  wait_for "$work/output" "$landing"
  local pinner=
  if [ "$state" = pinned ]; then
    echo pin >&3
    wait_for "$work/output" "pinned "
    (while sleep "$PIN_PERIOD_SECONDS"; do echo pin; done) >&3 &
    pinner=$!
    pids+=("$pinner")
  fi
  timeout -s INT "$MEASURE_SECONDS" strace -c -f -p "$pid" -o "$work/strace" 2>/dev/null || true
  [ -z "$pinner" ] || kill "$pinner" 2>/dev/null || true
  exec 3>&-
  wait "$pid" 2>/dev/null || true
  pids=()
  awk '$NF == "total" { print $4; found = 1 } END { if (!found) print 0 }' "$work/strace"
}

report() { # STATE CALLS [REFERENCE_CALLS]
  awk -v state="$1" -v calls="$2" -v ref="${3:-}" -v s="$MEASURE_SECONDS" -v aim="$AIM_PER_MINUTE" 'BEGIN {
    per_minute = calls * 60 / s
    printf "  %-10s %8d calls %10.1f a minute   %6.2f of the aim (%s)", state, calls, per_minute,
           per_minute / aim, per_minute <= aim ? "within" : "ABOVE"
    if (ref != "") {
      ref_minute = ref * 60 / s
      printf "   reference %10.1f a minute", ref_minute
      if (ref > 0) printf ", ratio %.4f", calls / ref
    }
    printf "\n"
  }'
}

echo "The helper's system calls while idle, ${MEASURE_SECONDS} s each (aim: at most $AIM_PER_MINUTE a minute)"
for state in waiting capturing pinned; do
  calls=$(measure "$HELPER" "$state")
  reference=
  [ -z "$REFERENCE_HELPER" ] || reference=$(measure "$REFERENCE_HELPER" "$state")
  report "$state" "$calls" "$reference"
done
