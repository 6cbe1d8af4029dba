#!/usr/bin/env bash
# What one opening of the status page leaves in the client's memory, in
# process against through the viewer program, side by side on a private
# Xvfb with the page served by the portal simulator on loopback:
#   before  VmRSS of a stand-in client (a dialog, idle 2 s) before the page;
#   shown   VmRSS while the page is up (loaded, then 3 s; the viewer: 5 s),
#           and the page's helper processes (renderer, or viewer and renderer);
#   after   VmRSS 10 s after the page has closed; ratio after/before, aim 1.1.
# Also the idle memory of the client binary itself (no web engine linked)
# against the in-process stand-in's before-value (web engine linked, not
# started).
#
# Usage: bench/status_page_memory.sh [RUNS] [BIN_DIR]
set -euo pipefail
RUNS=${1:-3}
BIN_DIR=${2:-$(dirname "$0")/../build/bin}
TARGET=1.1

for program in status-page-memory-in-process status-page-memory-viewer quorvel-status-page \
  portal-sim quorvel; do
  [ -x "$BIN_DIR/$program" ] || {
    echo "$BIN_DIR/$program is missing: build first" >&2
    exit 2
  }
done
command -v Xvfb >/dev/null || {
  echo "Xvfb is not installed" >&2
  exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/status_page_memory.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
read -r display <"$work/display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset XAUTHORITY SESSION_MANAGER
mkdir -p "$work/config" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export XDG_CACHE_HOME=$work/home/.cache DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

address=127.0.89.1
"$BIN_DIR/portal-sim" --address "$address" --http-port 0 --web-port 0 --self-service-port 0 \
  --heartbeat-port 0 --account demo:demo123:uid=4711 --log "$work/sim.log" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on heartbeat" "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/listening on web/ { n = split($NF, a, ":"); print a[n] }' "$work/sim.out")
[ -n "$port" ] || {
  echo "the portal simulator did not start" >&2
  exit 1
}
url="http://$address:$port/user_info.php?uid=4711"

for _ in $(seq "$RUNS"); do
  for mode in in-process viewer; do
    "$BIN_DIR/status-page-memory-$mode" "$url" 2>>"$work/$mode.err" | tee -a "$work/$mode.txt" |
      sed "s/^/$mode: /"
  done
done

# The client itself, idle 2 s with its window up (it never loads the engine).
"$BIN_DIR/quorvel" >"$work/quorvel.out" 2>&1 &
client=$!
pids+=("$client")
sleep 4
client_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client/status")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() {
  awk -v key="$2" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' \
    "$work/$1.txt" | median
}
echo
echo "Medians of $RUNS runs (MB; ratio = after/before, target <= $TARGET):"
printf "%-12s %8s %8s %8s %10s %7s\n" mode before shown after helpers ratio
for mode in in-process viewer; do
  awk -v m="$mode" -v b="$(field "$mode" before_kb)" -v s="$(field "$mode" shown_kb)" \
    -v a="$(field "$mode" after_kb)" -v h="$(field "$mode" helpers_shown_kb)" -v t="$TARGET" 'BEGIN {
    printf "%-12s %8.1f %8.1f %8.1f %10.1f %7.2f   %s\n", m, b / 1024, s / 1024, a / 1024, h / 1024,
           a / b, a / b <= t ? "within target" : "ABOVE target"
  }'
done
awk -v c="$client_kb" -v w="$(field in-process before_kb)" 'BEGIN {
  printf "idle: quorvel (no web engine linked) %.1f MB; stand-in with the web engine linked, not started %.1f MB\n", c / 1024, w / 1024
}'
