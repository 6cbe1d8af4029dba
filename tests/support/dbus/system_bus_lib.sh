# shellcheck shell=bash
# A private system bus with stand-ins for NetworkManager and logind; sourced.
# system_bus_start DIR: a dbus-daemon listening in DIR, its address exported
# as DBUS_SYSTEM_BUS_ADDRESS; its pid is SYSTEM_BUS_PID.
# system_services_start DIR FLAG...: the stand-ins (--networkmanager,
# --logind), waited for until their names are owned; pid STANDIN_PID.
SYSTEM_BUS_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

system_bus_start() {
  local dir=$1 i
  dbus-daemon --config-file="$SYSTEM_BUS_LIB_DIR/private_system_bus.conf" \
    --address="unix:path=$dir/system_bus_socket" --nofork --nopidfile \
    >"$dir/system-bus.log" 2>&1 &
  SYSTEM_BUS_PID=$!
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket"
  for i in $(seq 100); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetId >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the private system bus did not come up" >&2
  cat "$dir/system-bus.log" >&2
  return 1
}

system_services_start() {
  local dir=$1 i
  shift
  rm -f "$dir/standin.ready"
  /usr/bin/python3 "$SYSTEM_BUS_LIB_DIR/system_services_standin.py" "$dir/standin.ready" "$@" \
    >"$dir/standin.log" 2>&1 &
  STANDIN_PID=$!
  for i in $(seq 100); do
    [ -s "$dir/standin.ready" ] && return 0
    kill -0 "$STANDIN_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the system services' stand-ins did not come up" >&2
  cat "$dir/standin.log" >&2
  return 1
}

# standin_call NAME PATH METHOD [ARG...]: a method of a stand-in's test interface.
standin_call() {
  local name=$1 path=$2 method=$3
  shift 3
  dbus-send --system --print-reply --dest="$name" "$path" "org.quorvel.Test.$method" "$@"
}
