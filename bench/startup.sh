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
# The client's main window (190 dialog units) is far taller than the message
# box with the same caption that reports an unreadable MAC address.
MAIN_MIN_HEIGHT=200

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed" >&2
    exit 2
  }
done
for program in "$CLIENT" "$MINIMAL"; do
  [ -x "$program" ] || {
    echo "$program is missing: build the targets quorvel and minimal-dialog" >&2
    exit 2
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/startup.XXXXXX")
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || {
  echo "Xvfb did not start" >&2
  exit 1
}
read -r display <"$work/display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset XAUTHORITY SESSION_MANAGER

# Each run starts in a home of its own (so the single-instance lock is free)
# with the stored server and user name, and no session bus.
private_env() {
  local dir=$work/run-$1
  mkdir -p "$dir/config/quorvel" "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime" "$dir/config/quorvel"
  printf 'ip=127.0.0.1\nuname=bench\n' >"$dir/config/quorvel/login.conf"
  chmod 600 "$dir/config/quorvel/login.conf"
  export XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home
  export XDG_CACHE_HOME=$dir/home/.cache DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus"
}

# shown_window TITLE: the visible window named TITLE that is the program's
# main window; a small client window of that name (the MAC message box) is
# answered with Return and noted.
shown_window() {
  local win height
  for win in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    height=$(xdotool getwindowgeometry "$win" 2>/dev/null | awk '/Geometry:/ { split($2, a, "x"); print a[2] }')
    if [ "$1" != Quorvel ] || [ "${height:-0}" -ge "$MAIN_MIN_HEIGHT" ]; then
      echo "$win"
      return 0
    fi
    echo "box" >"$work/box-seen"
    xdotool windowfocus --sync "$win" key Return 2>/dev/null || true
  done
  return 1
}

stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# mapped_objects PID: the shared objects in the process's maps.
mapped_objects() {
  awk '$6 ~ /\.so([.0-9]*)?$/ { print $6 }' "/proc/$1/maps" | sort -u | wc -l
}

# measure NAME PROGRAM TITLE: one run; appends "milliseconds objects" to
# NAME.txt.
measure() {
  local name=$1 program=$2 title=$3 t0 t1 pid deadline objects
  private_env "$name-$RANDOM$RANDOM"
  t0=$EPOCHREALTIME
  "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  until shown_window "$title" >/dev/null; do
    if ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null; then
      echo "$name: no window \"$title\" within 30 s" >&2
      stop "$pid"
      return 1
    fi
  done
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
  private_env "$name-reloc"
  LD_DEBUG=statistics LD_DEBUG_OUTPUT=$work/$name.ld "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  until shown_window "$title" >/dev/null || ((SECONDS >= deadline)); do :; done
  stop "$pid"
  # The first block is the start's; a later one, at the end, counts dlopen too.
  cat "$work/$name.ld".* | awk '/number of relocations:/ { print $NF; exit }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
