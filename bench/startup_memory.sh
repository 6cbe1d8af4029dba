#!/usr/bin/env bash
# Start-up time and idle memory of the client against the minimal Qt Widgets
# dialog (minimal-dialog), measured the same way, side by side in one run on a
# private Xvfb:
#   start-up: from starting the program until its window is mapped, seen
#             from outside by polling the X server (xdotool, about 5 ms steps);
#   memory:   VmRSS from /proc/PID/status after 2 s of idle with the window up;
#             and the client together with its capture helper (quorvel-guard,
#             the client's child), VmRSS and PSS (/proc/PID/smaps_rollup)
#             summed over both, against the minimal dialog's own (PSS
#             splits each shared page among all the processes that map it,
#             so it moves with whatever else runs on the machine; VmRSS
#             does not).
# Runs alternate between the two programs, after one unmeasured warm-up each.
# Prints the medians and the ratios client/minimal against the targets: 1.5
# for the client alone, 1.3 for client and helper together. The helper runs
# only with cap_net_raw and cap_net_admin: as root it has them.
#
# Usage: bench/startup_memory.sh [RUNS] [BIN_DIR]
#   RUNS     measured runs of each program (default 10)
#   BIN_DIR  where quorvel and minimal-dialog are (default build/bin)
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a decimal point

RUNS=${1:-10}
BIN_DIR=${2:-$(dirname "$0")/../build/bin}
CLIENT=$BIN_DIR/quorvel
MINIMAL=$BIN_DIR/minimal-dialog
TARGET=1.5
TOGETHER_TARGET=1.3
IDLE_SECONDS=2
BENCH_NAME=startup_memory
source "$(dirname "$0")/window_bench_lib.sh"

# memory PID: "VmRSS PSS" of the process in kB.
memory() {
  echo "$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status") $(awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup")"
}

# measure NAME PROGRAM TITLE: one run; appends "milliseconds kB PSS-kB
# helper-kB helper-PSS-kB" to NAME.txt (the helper's 0 0 when none runs).
measure() {
  local name=$1 program=$2 title=$3 t0 t1 pid rss helper helper_memory
  private_env "$name-$RANDOM$RANDOM"
  t0=$EPOCHREALTIME
  "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  wait_for_window "$name" "$pid" "$title" || return 1
  t1=$EPOCHREALTIME
  sleep "$IDLE_SECONDS"
  rss=$(memory "$pid")
  helper_memory="0 0"
  if helper=$(pgrep -P "$pid" -x quorvel-guard); then
    helper_memory=$(memory "$helper")
  elif [ "$name" = client ]; then
    echo "no-helper" >"$work/helper-missing"
  fi
  stop "$pid"
  # EPOCHREALTIME is seconds.microseconds; the difference in whole milliseconds.
  echo "$(((${t1/./} - ${t0/./}) / 1000)) $rss $helper_memory" >>"$work/$name.txt"
}

measure warmup-client "$CLIENT" Quorvel
measure warmup-minimal "$MINIMAL" "Minimal Dialog"
for _ in $(seq "$RUNS"); do
  measure client "$CLIENT" Quorvel
  measure minimal "$MINIMAL" "Minimal Dialog"
done

client_ms=$(cut -d' ' -f1 "$work/client.txt" | median)
minimal_ms=$(cut -d' ' -f1 "$work/minimal.txt" | median)
client_kb=$(cut -d' ' -f2 "$work/client.txt" | median)
minimal_kb=$(cut -d' ' -f2 "$work/minimal.txt" | median)
minimal_pss=$(cut -d' ' -f3 "$work/minimal.txt" | median)
together_kb=$(awk '{ print $2 + $4 }' "$work/client.txt" | median)
together_pss=$(awk '{ print $3 + $5 }' "$work/client.txt" | median)
helper_kb=$(cut -d' ' -f4 "$work/client.txt" | median)
helper_pss=$(cut -d' ' -f5 "$work/client.txt" | median)

report() { # WHAT CLIENT MINIMAL UNIT SCALE [TARGET]
  awk -v what="$1" -v c="$2" -v m="$3" -v unit="$4" -v scale="$5" -v target="${6:-$TARGET}" 'BEGIN {
    c /= scale
    m /= scale
    ratio = c / m
    printf "%-22s %10.1f %s %10.1f %s %8.2f   %s\n", what, c, unit, m, unit, ratio,
           ratio <= target ? "within target" : "ABOVE target"
  }'
}

echo "Runs: $RUNS each, alternating, on Xvfb $DISPLAY; idle ${IDLE_SECONDS} s before the memory reading."
printf "%-22s %13s %13s %8s   (target ratio <= %s)\n" "median" "quorvel" "minimal" "ratio" "$TARGET"
report "start-up to window" "$client_ms" "$minimal_ms" ms 1
report "idle memory (VmRSS)" "$client_kb" "$minimal_kb" MB 1024
if [ -f "$work/helper-missing" ]; then
  echo "client and helper: not measured, the helper did not run in every run (run as root:" \
    "it needs cap_net_raw,cap_net_admin)"
else
  echo "client and its helper together (target ratio <= $TOGETHER_TARGET):"
  report "  together (VmRSS)" "$together_kb" "$minimal_kb" MB 1024 "$TOGETHER_TARGET"
  report "  together (PSS)" "$together_pss" "$minimal_pss" MB 1024 "$TOGETHER_TARGET"
  awk -v r="$helper_kb" -v p="$helper_pss" 'BEGIN {
    printf "  the helper alone: VmRSS %.1f MB, PSS %.1f MB\n", r / 1024, p / 1024 }'
fi
[ ! -f "$work/box-seen" ] ||
  echo "Note: the client showed its MAC-address message box; those runs include answering it."
echo "Per run (ms kB PSS-kB helper-kB helper-PSS-kB): quorvel: $(tr '\n' ';' <"$work/client.txt")"
echo "Per run (ms kB PSS-kB helper-kB helper-PSS-kB): minimal: $(tr '\n' ';' <"$work/minimal.txt")"
