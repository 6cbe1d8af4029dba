#!/usr/bin/env bash
# Runs a test program on a private system bus with stand-ins:
#   full:   NetworkManager and logind
#   logind: logind only, no NetworkManager on the bus
# Usage: run_with_system_bus.sh full|logind PROGRAM [ARGS...]
set -euo pipefail
mode=$1
shift
source "$(dirname "$0")/system_bus_lib.sh"
work=$(mktemp -d /tmp/quorvel-system-bus.XXXXXX)
pids=()
cleanup() {
  local rc=$? pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT
case "$mode" in
  full) flags=(--networkmanager --logind) ;;
  logind) flags=(--logind) ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
system_bus_start "$work"
pids+=("$SYSTEM_BUS_PID")
system_services_start "$work" "${flags[@]}"
pids=("$STANDIN_PID" "${pids[@]}")
export QUORVEL_TEST_SYSTEM_BUS=$mode
timeout 120 "$@"
