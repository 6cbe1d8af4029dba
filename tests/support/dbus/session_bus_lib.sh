# shellcheck shell=bash
# A private session bus with a stand-in for a panel's StatusNotifierWatcher;
# sourced.
# session_bus_start DIR: a dbus-daemon of the session type listening in DIR,
# nothing activatable on it (no keyring starts), its address exported as
# DBUS_SESSION_BUS_ADDRESS; its pid is SESSION_BUS_PID.
# status_notifier_watcher_start DIR [--host]: the watcher, waited for until
# its name is owned; pid WATCHER_PID, output DIR/watcher.log.
# status_notifier_host COMMAND [ARG...]: status_notifier_host.py's steps.
SESSION_BUS_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

session_bus_start() {
  local dir=$1 i
  rm -f "$dir/session-bus.address"
  dbus-daemon --config-file="$SESSION_BUS_LIB_DIR/private_session_bus.conf" \
    --address="unix:path=$dir/session_bus_socket" --print-address=3 --nofork --nopidfile \
    3>"$dir/session-bus.address" >"$dir/session-bus.log" 2>&1 &
  SESSION_BUS_PID=$!
  for i in $(seq 100); do
    if [ -s "$dir/session-bus.address" ]; then
      DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/session-bus.address")
      export DBUS_SESSION_BUS_ADDRESS
      return 0
    fi
    sleep 0.1
  done
  echo "the private session bus did not come up" >&2
  cat "$dir/session-bus.log" >&2
  return 1
}

status_notifier_watcher_start() {
  local dir=$1 i
  shift
  rm -f "$dir/watcher.ready"
  /usr/bin/python3 "$SESSION_BUS_LIB_DIR/status_notifier_watcher_standin.py" "$dir/watcher.ready" \
    "$@" >>"$dir/watcher.log" 2>&1 &
  WATCHER_PID=$!
  for i in $(seq 100); do
    [ -s "$dir/watcher.ready" ] && return 0
    kill -0 "$WATCHER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the StatusNotifierWatcher's stand-in did not come up" >&2
  cat "$dir/watcher.log" >&2
  return 1
}

status_notifier_host() { /usr/bin/python3 "$SESSION_BUS_LIB_DIR/status_notifier_host.py" "$@"; }
