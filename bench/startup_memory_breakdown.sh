#!/usr/bin/env bash
# Where the idle memory of bench/startup_memory.sh goes: one run each of the
# client and the minimal Qt dialog (minimal-dialog), as that bench starts
# them, with the resident memory of every mapped file (and of the heap, the
# other anonymous memory, the X server's shared memory) summed from
# /proc/PID/smaps after 2 s of idle. Prints the client's mappings against
# the minimal dialog's, largest difference first, then the capture helper's
# own. Run as root, as that bench, so that the helper runs.
#
# Usage: bench/startup_memory_breakdown.sh [BIN_DIR] [LINES]
#   BIN_DIR  where quorvel and minimal-dialog are (default build/bin)
#   LINES    mappings shown of each table (default 40)
set -euo pipefail

BIN_DIR=${1:-$(dirname "$0")/../build/bin}
LINES=${2:-40}
CLIENT=$BIN_DIR/quorvel
MINIMAL=$BIN_DIR/minimal-dialog
IDLE_SECONDS=2
BENCH_NAME=startup_memory_breakdown
source "$(dirname "$0")/window_bench_lib.sh"

# snapshot NAME PROGRAM TITLE: NAME.smaps (and NAME-helper.smaps when the
# program has a capture helper), after the idle time with its window up.
snapshot() {
  local name=$1 program=$2 title=$3 pid helper
  private_env "$name"
  "$program" >>"$work/$name.out" 2>&1 &
  pid=$!
  wait_for_window "$name" "$pid" "$title" || exit 1
  sleep "$IDLE_SECONDS"
  cat "/proc/$pid/smaps" >"$work/$name.smaps"
  if helper=$(pgrep -P "$pid" -x quorvel-guard); then
    cat "/proc/$helper/smaps" >"$work/$name-helper.smaps"
  fi
  stop "$pid"
}

# by_mapping SMAPS: "name rss-kB anonymous-kB" per mapped file or kind.
by_mapping() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = NF >= 6 ? $6 : "[anonymous]"
      sub(/.*\//, "", name)
      if (name ~ /^memfd:/) name = "[X-shared-memory]"
      next
    }
    /^Rss:/ { rss[name] += $2 }
    /^Anonymous:/ { anon[name] += $2 }
    END { for (n in rss) print n, rss[n], anon[n] + 0 }' "$1"
}

snapshot warmup "$CLIENT" Quorvel
snapshot client "$CLIENT" Quorvel
snapshot minimal "$MINIMAL" "Minimal Dialog"

echo "Resident memory in kB after ${IDLE_SECONDS} s of idle, one run each, on Xvfb $DISPLAY."
join -a 1 -a 2 -e 0 -o 0,1.2,1.3,2.2 <(by_mapping "$work/client.smaps" | sort) \
  <(by_mapping "$work/minimal.smaps" | sort) |
  awk -v lines="$LINES" '
    { c += $2; m += $4; row[NR] = sprintf("%8d %8d %8d %8d  %s", $2 - $4, $2, $3, $4, $1); d[NR] = $2 - $4 }
    END {
      printf "%8s %8s %8s %8s  %s\n", "diff", "quorvel", "(anon)", "minimal", "mapping"
      n = NR
      for (i = 1; i <= n; i++) order[i] = i
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (d[order[j]] > d[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      for (i = 1; i <= n && i <= lines; i++) print row[order[i]]
      printf "%8d %8d %8s %8d  %s\n", c - m, c, "", m, "total"
    }'
if [ -f "$work/client-helper.smaps" ]; then
  echo
  echo "The capture helper:"
  by_mapping "$work/client-helper.smaps" | sort -k2,2nr | head -n "$LINES" |
    awk '{ t += $2; printf "%8d %8d  %s\n", $2, $3, $1 } END { printf "%8d %8s  %s\n", t, "", "total" }'
fi
