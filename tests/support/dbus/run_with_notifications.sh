#!/usr/bin/env bash
# Runs a test program on a private session bus of its own:
#   markup: with a stand-in notification server that advertises body-markup
#   plain:  with one that does not
#   none:   with no notification server (nothing can be activated either)
# The mode is in QUORVEL_TEST_NOTIFICATIONS; the stand-in's Notify log is
# $QUORVEL_TEST_NOTIFY_LOG.
# Usage: run_with_notifications.sh markup|plain|none PROGRAM [ARGS...]
set -euo pipefail
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
case "$mode" in
  markup | plain | none) ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
work=$(mktemp -d /tmp/quorvel-session-bus.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QUORVEL_TEST_NOTIFICATIONS=$mode QUORVEL_TEST_NOTIFY_LOG=$work/notify.log
export STANDIN=$here/notifications_standin.py STANDIN_DIR=$work
timeout 120 dbus-run-session --config-file="$here/private_session_bus.conf" -- bash -c '
  set -euo pipefail
  if [ "$QUORVEL_TEST_NOTIFICATIONS" != none ]; then
    flags=()
    [ "$QUORVEL_TEST_NOTIFICATIONS" = markup ] && flags+=(--markup)
    /usr/bin/python3 "$STANDIN" "$STANDIN_DIR/ready" "$QUORVEL_TEST_NOTIFY_LOG" "${flags[@]}" \
      >"$STANDIN_DIR/standin.log" 2>&1 &
    standin=$!
    trap "kill $standin 2>/dev/null || true" EXIT
    for _ in $(seq 100); do
      [ -s "$STANDIN_DIR/ready" ] && break
      kill -0 "$standin" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$STANDIN_DIR/ready" ] || { cat "$STANDIN_DIR/standin.log" >&2; exit 1; }
  fi
  "$@"
' bash "$@"
