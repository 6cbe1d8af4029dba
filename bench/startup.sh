#!/usr/bin/env bash
# The client's start-up to its main window against the minimal Qt Widgets
# dialog (minimal-dialog, of the same Qt), side by side in one run on a
# private Xvfb, with what each has loaded by then:
#   time:          from starting the program until its window is mapped, seen
#                  from outside by polling the X server (xdotool, a few ms a
#                  step); the median of RUNS runs, alternating, after one
#                  unmeasured warm-up each;
#   objects:       shared objects mapped (/proc/PID/maps) once the window is
#                  seen, which includes what the client loads right after
#                  its first paint (the bus module) when that came first;
#   relocations:   what the dynamic loader relocated before main
#                  (LD_DEBUG=statistics, in a run of its own).
# The client starts with a server and a user name stored and no password, so
# nothing asks the keyring for one at start and nothing logs in.
# Prints each figure and the ratio client/minimal; the target for the time is
# at most 1.2.
#
# Usage: bench/startup.sh [RUNS] [BIN_DIR]
#   RUNS     measured runs of each program (default 11)
#   BIN_DIR  where quorvel and minimal-dialog are (default build/bin)
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a decimal point

RUNS=${1:-11}
BIN_DIR=${2:-$(dirname "$0")/../build/bin}
CLIENT=$BIN_DIR/quorvel
MINIMAL=$BIN_DIR/minimal-dialog
TARGET=1.2
BENCH_NAME=startup
source "$(dirname "$0")/window_bench_lib.sh"

# Each run starts as a first run that has the stored server and user name.
stored_login_env() {
  private_env "$1"
  mkdir -p "$run_dir/config/quorvel"
  chmod 700 "$run_dir/config/quorvel"
  printf 'ip=127.0.0.1\nuname=bench\n' >"$run_dir/config/quorvel/login.conf"
  chmod 600 "$run_dir/config/quorvel/login.conf"
}

# mapped_objects PID: the shared objects in the process's maps.
mapped_objects() {
  awk '$6 ~ /\.so([.0-9]*)?$/ { print $6 }' "/proc/$1/maps" | sort -u | wc -l
}

# measure NAME PROGRAM TITLE: one run; appends "milliseconds objects" to
# NAME.txt.
measure() {
  local name=$1 program=$2 title=$3 t0 t1 pid objects
  stored_login_env "$name-$RANDOM$RANDOM"
  t0=$EPOCHREALTIME
  "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  wait_for_window "$name" "$pid" "$title" || return 1
  t1=$EPOCHREALTIME
  objects=$(mapped_objects "$pid")
  stop "$pid"
  # EPOCHREALTIME is seconds.microseconds; the difference in whole milliseconds.
  echo "$(((${t1/./} - ${t0/./}) / 1000)) $objects" >>"$work/$name.txt"
}

# relocations NAME PROGRAM TITLE: the loader's count of relocations before
# main, in a run of its own.
relocations() {
  local name=$1 program=$2 title=$3 pid deadline
  stored_login_env "$name-reloc"
  LD_DEBUG=statistics LD_DEBUG_OUTPUT=$work/$name.ld "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  until shown_window "$title" >/dev/null || ((SECONDS >= deadline)); do :; done
  stop "$pid"
  # The first block is the start's; a later one, at the end, counts dlopen too.
  cat "$work/$name.ld".* | awk '/number of relocations:/ { print $NF; exit }'
}

measure warmup-client "$CLIENT" Quorvel
measure warmup-minimal "$MINIMAL" "Minimal Dialog"
for _ in $(seq "$RUNS"); do
  measure client "$CLIENT" Quorvel
  measure minimal "$MINIMAL" "Minimal Dialog"
done
client_reloc=$(relocations client "$CLIENT" Quorvel)
minimal_reloc=$(relocations minimal "$MINIMAL" "Minimal Dialog")

client_ms=$(cut -d' ' -f1 "$work/client.txt" | median)
minimal_ms=$(cut -d' ' -f1 "$work/minimal.txt" | median)
client_objects=$(cut -d' ' -f2 "$work/client.txt" | median)
minimal_objects=$(cut -d' ' -f2 "$work/minimal.txt" | median)

report() {
  awk -v what="$1" -v c="$2" -v m="$3" -v unit="$4" -v target="$5" 'BEGIN {
    ratio = c / m
    verdict = target == "" ? "" : (ratio <= target ? "within target" : "ABOVE target")
    printf "%-26s %10d %-3s %10d %-3s %8.2f   %s\n", what, c, unit, m, unit, ratio, verdict
  }'
}

echo "Runs: $RUNS each, alternating, on Xvfb $DISPLAY."
printf "%-26s %14s %14s %8s   (target time ratio <= %s)\n" "median" "quorvel" "minimal" "ratio" "$TARGET"
report "start-up to window" "$client_ms" "$minimal_ms" ms "$TARGET"
report "shared objects at window" "$client_objects" "$minimal_objects" "" ""
report "relocations before main" "$client_reloc" "$minimal_reloc" "" ""
[ ! -f "$work/box-seen" ] ||
  echo "Note: the client showed its MAC-address message box; those runs include answering it."
echo "Per run (ms objects): quorvel: $(tr '\n' ';' <"$work/client.txt")"
echo "Per run (ms objects): minimal: $(tr '\n' ';' <"$work/minimal.txt")"
