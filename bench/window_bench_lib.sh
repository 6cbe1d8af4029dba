# Sourced by the benches that start the client and the minimal Qt dialog
# (minimal-dialog) side by side on a private Xvfb and watch for their
# windows from outside. Before sourcing, set CLIENT, MINIMAL and
# BENCH_NAME; afterwards $work is the run's scratch folder (removed at the
# end), Xvfb runs and DISPLAY leads to it.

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

work=$(mktemp -d "${TMPDIR:-/tmp}/$BENCH_NAME.XXXXXX")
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

# private_env NAME: the programs started next run as a first run, each in
# settings, a runtime directory (so the single-instance lock is free) and a
# home of its own, with no session bus; the folder is left in run_dir.
private_env() {
  run_dir=$work/run-$1
  mkdir -p "$run_dir/config" "$run_dir/runtime" "$run_dir/home"
  chmod 700 "$run_dir/runtime"
  export XDG_CONFIG_HOME=$run_dir/config XDG_RUNTIME_DIR=$run_dir/runtime HOME=$run_dir/home
  export XDG_CACHE_HOME=$run_dir/home/.cache DBUS_SESSION_BUS_ADDRESS="unix:path=$run_dir/no-bus"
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

# wait_for_window NAME PID TITLE: returns once TITLE's main window shows; a
# program that ends, or shows none within 30 s, is stopped and the call fails.
wait_for_window() {
  local name=$1 pid=$2 title=$3 deadline=$((SECONDS + 30))
  until shown_window "$title" >/dev/null; do
    if ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null; then
      echo "$name: no window \"$title\" within 30 s" >&2
      stop "$pid"
      return 1
    fi
  done
}

# stop PID: asks the program to end, then makes it.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
